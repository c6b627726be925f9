#!/usr/bin/env bash
# The application's layer check (scripts/check_dependencies.sh) over small
# source trees: each case adds one file to a tree that follows the rules and
# says whether the check must fail and which line it must name.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree whose every layer holds one header, each including only what its
# layer may include.
base_tree() {
  local root=$1 app=$1/app/qor_app
  mkdir -p "$app"/{Startup,Entity,Utility,l10n,Model/Driver,Model/Gateway,Model/UseCase,UI/State,UI/ViewModel,UI/Texts,UI/Widget,UI/View}
  printf '#pragma once\n' >"$app/Utility/Async.h"
  printf '#pragma once\n#include "app/qor_app/Utility/Async.h"\n' >"$app/Entity/Thing.h"
  printf '#pragma once\n' >"$app/l10n/Locale.h"
  printf '#pragma once\n#include "app/qor_app/Entity/Thing.h"\n' >"$app/Model/Driver/Disk.h"
  printf '#pragma once\n#include "app/qor_app/Model/Driver/Disk.h"\n' >"$app/Model/Gateway/Store.h"
  printf '#pragma once\n#include "app/qor_app/Model/Gateway/Store.h"\n' >"$app/Model/UseCase/Save.h"
  printf '#pragma once\n#include "app/qor_app/Entity/Thing.h"\n' >"$app/UI/State/Shown.h"
  printf '#pragma once\n#include "Locale.h"\n' >"$app/UI/Texts/TextsOf.h"
  printf '#pragma once\n#include <memory>\n#include "app/qor_app/Model/UseCase/Save.h"\n#include "app/qor_app/UI/State/Shown.h"\n' \
    >"$app/UI/ViewModel/SaveModel.h"
  printf '#pragma once\n#include <QWidget>\n#include "app/qor_app/UI/ViewModel/SaveModel.h"\n#include "app/qor_app/UI/Texts/TextsOf.h"\n' \
    >"$app/UI/Widget/Button.h"
  printf '#pragma once\n#include "app/qor_app/UI/Widget/Button.h"\n#include "Base/LumoraExport.h"\n' >"$app/UI/View/Page.h"
  printf '#include "app/qor_app/UI/View/Page.h"\n#include "app/qor_app/Model/UseCase/Save.h"\n' >"$app/Startup/Start.cpp"
}

# name | file added (under app/qor_app) | its text | expected exit | expected message (empty: none)
cases=(
  "follows the rules|UI/View/Other.cpp|#include \"app/qor_app/UI/View/Page.h\"\n#include \"../ViewModel/SaveModel.h\"|0|"
  "a use case includes a view model|Model/UseCase/Load.h|#pragma once\n#include \"app/qor_app/UI/ViewModel/SaveModel.h\"|1|app/qor_app/Model/UseCase/Load.h:2: the usecase layer includes app/qor_app/UI/ViewModel/SaveModel.h of the viewmodel layer"
  "a widget includes a view beside it|UI/Widget/Dialog.cpp|#include <QDialog>\n\n#include \"../View/Page.h\"|1|app/qor_app/UI/Widget/Dialog.cpp:3: the widget layer includes ../View/Page.h of the view layer"
  "a state includes a use case by file name|UI/State/Counted.h|#pragma once\n#include \"Save.h\"|1|app/qor_app/UI/State/Counted.h:2: the state layer includes Save.h of the usecase layer"
  "a view holds a use case|UI/View/Settings.h|#pragma once\n#include \"app/qor_app/Model/UseCase/Save.h\"|1|app/qor_app/UI/View/Settings.h:2: the view layer includes app/qor_app/Model/UseCase/Save.h of the usecase layer"
  "a use case skips to a driver|Model/UseCase/Direct.cpp|#include \"app/qor_app/Model/Driver/Disk.h\"|1|app/qor_app/Model/UseCase/Direct.cpp:1: the usecase layer includes app/qor_app/Model/Driver/Disk.h of the driver layer"
  "a view model includes a widget|UI/ViewModel/Tray.cpp|#include \"app/qor_app/UI/Widget/Button.h\"|1|app/qor_app/UI/ViewModel/Tray.cpp:1: the viewmodel layer includes app/qor_app/UI/Widget/Button.h of the widget layer"
  "a file outside every layer|Extra/Loose.cpp|#include \"app/qor_app/Utility/Async.h\"|1|app/qor_app/Extra/Loose.cpp: belongs to no layer"
)

failures=0
index=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name path text expected_status expected_message <<<"$entry"
  index=$((index + 1))
  root=$work/case$index
  base_tree "$root"
  mkdir -p "$(dirname "$root/app/qor_app/$path")"
  printf "$text\n" >"$root/app/qor_app/$path"
  set +e
  output=$("$check" "$root" 2>&1)
  status=$?
  set -e
  if [ "$status" -ne "$expected_status" ]; then
    echo "FAIL: $name: exit $status, expected $expected_status" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  elif [ -n "$expected_message" ] && ! grep -qF -- "$expected_message" <<<"$output"; then
    echo "FAIL: $name: the output does not name \"$expected_message\"" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  elif [ "$expected_status" -ne 0 ] && [ "$(grep -c 'layer includes\|belongs to no layer' <<<"$output")" -ne 1 ]; then
    echo "FAIL: $name: expected exactly one offending line" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
done
exit $((failures > 0))
