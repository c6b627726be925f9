#!/usr/bin/env bash
# Dependencies point one way.
#  - The stand-in platform layers (Platform/) and the codec libraries (codec/,
#    resize/) never include from the engine (Engine/).
#  - Inside the application (app/qor_app) every source file belongs to one
#    layer of the table below and includes only from the layers its row
#    allows (its own layer always).
# Exits non-zero and lists the offending lines otherwise.
#
# Usage: check_dependencies.sh [source-root]   (default: this repository)
set -euo pipefail
here=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$here"

sources=(--include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' --include='*.mm')
include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
included_name() { sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1/' <<<"$1"; }

status=0
for layer in Platform codec resize; do
  [ -d "$layer" ] || continue
  while IFS= read -r match; do
    file=${match%%:*}
    rest=${match#*:}
    line=${rest%%:*}
    included=$(included_name "${rest#*:}")
    # Headers named by their path from the source root, or by file name when
    # the file lives only in the engine.
    if [[ $included == Engine/* ]] ||
       { [[ $included != */* ]] && [ ! -e "$(dirname "$file")/$included" ] &&
         [ -n "$(find Engine -name "$included" -print -quit)" ] &&
         [ -z "$(find "$layer" -name "$included" -print -quit)" ]; }; then
      echo "$file:$line: includes $included from Engine/" >&2
      status=1
    fi
  done < <(grep -rnE "$include_pattern" "$layer" "${sources[@]}" || true)
done
if [ $status -ne 0 ]; then
  echo "Platform/, codec/ and resize/ must not include from Engine/." >&2
else
  echo "dependency direction holds: nothing in Platform/, codec/ or resize/ includes from Engine/"
fi

# ---------------------------------------------------------------------------
# The application's layers. A file takes the layer of the first pattern (a
# path under app/qor_app, shell glob) that matches it.
app=app/qor_app
layer_of_path=(
  # The composition root builds the objects and wires them together.
  "Startup/*                  root"
  "AppEntry.*                 root"
  "Utility/SetupSingletons.*  root"
  # Screens, and the widgets they are built of.
  "UI/View/*                  view"
  "UI/Widget/*                widget"
  # The localized texts as the screens, the dialogs and the tray read them.
  "UI/Texts/*                 texts"
  "UI/ViewModel/*             viewmodel"
  "UI/State/*                 state"
  "Model/UseCase/*            usecase"
  "Model/Gateway/*            gateway"
  "Model/Driver/*             driver"
  "Entity/*                   entity"
  "l10n/*                     l10n"
  # Foundations every layer may use: tasks, logging, the UI-thread handoff,
  # the service locator, text forms.
  "Utility/*                  utility"
  # A build-time tool that renders the pictures; it includes nothing of the app.
  "UI/assets/*                tool"
)
# Headers generated at build time, named without a path.
generated_layer=(
  "AppLocalizations.h         l10n"
)
# Which layers each layer may include besides its own. "*" is any layer.
declare -A may_include=(
  [root]="*"
  [view]="widget viewmodel state texts entity l10n utility"
  [widget]="viewmodel state texts entity l10n utility"
  [viewmodel]="usecase state texts entity l10n utility"
  [texts]="l10n utility"
  [state]="entity utility"
  [usecase]="gateway entity utility"
  [gateway]="driver entity utility"
  [driver]="entity utility"
  [entity]="utility"
  [l10n]=""
  [utility]=""
  [tool]=""
)

# Sets `layer` to the layer of a path under app/qor_app, or to nothing.
layer_of() {
  local path=$1 entry
  layer=""
  for entry in "${layer_of_path[@]}"; do
    # shellcheck disable=SC2053 # the pattern is a glob on purpose
    if [[ $path == ${entry%% *} ]]; then
      layer=${entry##* }
      return
    fi
  done
}

# The application's files by file name; a name held by two files is ambiguous.
declare -A app_file_named=()
index_app_files() {
  local path name
  while IFS= read -r path; do
    path=${path#"$app"/}
    name=${path##*/}
    if [ -n "${app_file_named[$name]:-}" ]; then app_file_named[$name]="?"; else app_file_named[$name]=$path; fi
  done < <(find "$app" -not -path '*/node_modules/*' -type f)
}

# Sets `target` to the application file an include names (a path from the
# source root, a path beside the including file, or a file name held by one
# file of app/qor_app), or to nothing.
resolve_included() {
  local file=$1 included=$2
  target=""
  if [[ $included == $app/* ]]; then
    target=${included#"$app"/}
  elif [ -e "${file%/*}/$included" ]; then
    target=$(realpath --relative-to="$app" "${file%/*}/$included")
  elif [[ $included != */* && -n "${app_file_named[$included]:-}" && ${app_file_named[$included]} != "?" ]]; then
    target=${app_file_named[$included]}
  fi
}

app_status=0
if [ -d "$app" ]; then
  index_app_files
  while IFS= read -r file; do
    layer_of "${file#"$app"/}"
    if [ -z "$layer" ]; then
      echo "$file: belongs to no layer of scripts/check_dependencies.sh" >&2
      app_status=1
    fi
  done < <(find "$app" -not -path '*/node_modules/*' -type f \
             \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.mm' \))

  while IFS= read -r match; do
    file=${match%%:*}
    rest=${match#*:}
    line=${rest%%:*}
    included=${rest#*:}
    included=${included#*include}
    included=${included#"${included%%[\"<]*}"}
    included=${included:1}
    included=${included%%[\">]*}
    layer_of "${file#"$app"/}"
    from=$layer
    [ -n "$from" ] || continue
    resolve_included "$file" "$included"
    to=""
    if [ -n "$target" ]; then
      layer_of "$target"
      to=$layer
    else
      for entry in "${generated_layer[@]}"; do
        [[ $included == "${entry%% *}" ]] && to=${entry##* }
      done
    fi
    [ -n "$to" ] || continue # outside the application
    allowed=" $from ${may_include[$from]} "
    if [[ $allowed != *" * "* && $allowed != *" $to "* ]]; then
      echo "$file:$line: the $from layer includes $included of the $to layer" >&2
      app_status=1
    fi
  done < <(grep -rnE "$include_pattern" "$app" "${sources[@]}" --exclude-dir=node_modules || true)
fi

if [ $app_status -ne 0 ]; then
  echo "The application's layers must include only from the layers their row of scripts/check_dependencies.sh allows." >&2
  status=1
else
  echo "dependency direction holds: every layer of $app includes only from the layers below it"
fi
exit $status
