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

# Each entry's place is its folder made canonical and its last component
# kept as it is, so that a link is removed rather than what it points to.
# Every entry is checked before anything is removed. The tools run once for
# all entries, not once per entry: starting a process is most of the cost.
entries=
names=
parents=
while IFS= read -r entry || [ -n "$entry" ]; do
    [ -n "$entry" ] || continue
    case "$entry" in
        /*) full=$entry ;;
        *) full=$prefix/$entry ;;
    esac
    while :; do
        case "$full" in
            ?*/) full=${full%/} ;;
            *) break ;;
        esac
    done
    name=${full##*/}
    case "$name" in
        '' | . | ..)
            echo "uninstall: refusing \"$entry\": not below $prefix; nothing removed" >&2
            exit 2
            ;;
    esac
    entries=$entries$entry$newline
    names=$names$name$newline
    parents=$parents${full%/*}/$newline
done < "$manifest"
parents=$(printf '%s' "$parents" | /usr/bin/xargs -r -d '\n' /usr/bin/realpath -m --)

targets=
folders=
while IFS= read -r entry <&3 && IFS= read -r name <&4 && IFS= read -r parent <&5; do
    [ -n "$entry" ] || continue
    target=$parent/$name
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
done 3<<END_OF_ENTRIES 4<<END_OF_NAMES 5<<END_OF_PARENTS
$entries
END_OF_ENTRIES
$names
END_OF_NAMES
$parents
END_OF_PARENTS

# Files and links only: a folder listed as a file stays.
removable=
while IFS= read -r target; do
    [ -n "$target" ] || continue
    if [ -L "$target" ] || [ -f "$target" ]; then
        removable=$removable$target$newline
    fi
done <<END_OF_TARGETS
$targets
END_OF_TARGETS
printf '%s' "$removable" | /usr/bin/xargs -r -d '\n' /bin/rm -f --
/bin/rm -f -- "$manifest"

# Listed folders, then the folders the files leave, from each file's folder
# up to (not including) the prefix; only empty ones go. In reverse order a
# folder comes before every folder that holds it.
left=$folders
while IFS= read -r target; do
    [ -n "$target" ] || continue
    dir=${target%/*}
    while :; do
        case "$dir" in
            "$prefix"/?*) ;;
            *) break ;;
        esac
        left=$left$dir$newline
        dir=${dir%/*}
    done
done <<END_OF_TARGETS
$targets
$folders
$manifest
END_OF_TARGETS
printf '%s' "$left" | LC_ALL=C /usr/bin/sort -r -u | /usr/bin/xargs -r -d '\n' /bin/rmdir -- 2>/dev/null || true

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
