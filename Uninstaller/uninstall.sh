#!/bin/sh
# Removes the installed product: exactly the files of the manifest beside
# this script, then the folders it lists (entries ending in "/") and the
# folders the files leave, when empty; then the invoking user's login item. The user's drawings, histories and preferences are kept.
#
# Exit codes: 0 removed; 2 no usable manifest or an entry outside the
# installation (nothing removed); 3 the invoking user's id is malformed;
# other codes below 126 for a failed removal. (126 and above belong to the
# elevation tool.)
set -eu

newline='
'
here=$(/usr/bin/dirname -- "$0")
here=$(/usr/bin/realpath -e -- "$here")
# <prefix>/lib/corvane-lumora/<uninstaller>.app/Contents/Resources
prefix=$(/usr/bin/realpath -e -- "$here/../../../../..")
manifest="$here/uninstall.manifest"

if [ ! -f "$manifest" ] || [ ! -r "$manifest" ] || [ ! -s "$manifest" ]; then
    echo "uninstall: no manifest at $manifest; nothing removed" >&2
    exit 2
fi

# The place of an entry, its last component kept as it is, so that a link is
# removed rather than what it points to.
place() {
    case "$1" in
        /*) full=$1 ;;
        *) full=$prefix/$1 ;;
    esac
    name=$(/usr/bin/basename -- "$full")
    case "$name" in
        . | .. | /) return 0 ;;
    esac
    parent=$(/usr/bin/realpath -m -- "$(/usr/bin/dirname -- "$full")")
    echo "$parent/$name"
}

# Every entry is checked before anything is removed.
targets=
folders=
while IFS= read -r entry || [ -n "$entry" ]; do
    [ -n "$entry" ] || continue
    target=$(place "$entry")
    case "$target" in
        "$prefix"/?*) ;;
        *)
            echo "uninstall: refusing \"$entry\": not below $prefix; nothing removed" >&2
            exit 2
            ;;
    esac
    case "$entry" in
        */) folders=$folders$target$newline ;;
        *) targets=$targets$target$newline ;;
    esac
done < "$manifest"

while IFS= read -r target; do
    [ -n "$target" ] || continue
    if [ -L "$target" ] || [ -f "$target" ]; then
        /bin/rm -f -- "$target"
    fi
done <<END_OF_TARGETS
$targets
END_OF_TARGETS
/bin/rm -f -- "$manifest"

# Listed folders, inner ones first; only empty ones go.
printf '%s' "$folders" | /usr/bin/sort -r | while IFS= read -r folder; do
    [ -n "$folder" ] || continue
    if [ -d "$folder" ] && [ ! -L "$folder" ]; then
        /bin/rmdir -- "$folder" 2>/dev/null || true
    fi
done

# Folders left empty, from each file's folder up to (not including) the prefix.
prune() {
    dir=$1
    while :; do
        case "$dir" in
            "$prefix"/?*) ;;
            *) return 0 ;;
        esac
        if [ -d "$dir" ]; then
            /bin/rmdir -- "$dir" 2>/dev/null || return 0
        fi
        dir=$(/usr/bin/dirname -- "$dir")
    done
}
while IFS= read -r target; do
    [ -n "$target" ] || continue
    prune "$(/usr/bin/dirname -- "$target")"
done <<END_OF_TARGETS
$targets
$folders
$manifest
END_OF_TARGETS

# The login item of the user who asked for the removal, known only when the
# elevation tool says who that was; the home folder comes from the account
# database, never from the environment. As root, the file is removed with the
# user's own rights, so a link planted there cannot reach anything else.
if [ -n "${PKEXEC_UID:-}" ]; then
    case "$PKEXEC_UID" in
        *[!0-9]*)
            echo "uninstall: malformed PKEXEC_UID" >&2
            exit 3
            ;;
    esac
    account=$(/usr/bin/getent passwd "$PKEXEC_UID" || true)
    user=$(echo "$account" | /usr/bin/cut -d: -f1)
    home=$(echo "$account" | /usr/bin/cut -d: -f6)
    entry="$home/.config/autostart/com.corvane.projector.lumora.desktop"
    if [ -n "$user" ] && [ -n "$home" ]; then
        if [ "$(/usr/bin/id -u)" = 0 ]; then
            /usr/sbin/runuser -u "$user" -- /bin/rm -f -- "$entry"
        else
            /bin/rm -f -- "$entry"
        fi
    fi
fi
exit 0
