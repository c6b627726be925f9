#!/usr/bin/env bash
# Dependencies point one way: the stand-in platform layers (Platform/) and the
# codec libraries (codec/, resize/) never include from the engine (Engine/).
# Exits non-zero and lists the offending lines otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# The one exception, until they move to a base folder of their own: the
# export-macro and peer-input reader headers, which all layers share.
allowed='^(Engine/common/)?(LumoraExport|ByteReader)\.h$'

status=0
for layer in Platform codec resize; do
  [ -d "$layer" ] || continue
  while IFS= read -r match; do
    file=${match%%:*}
    rest=${match#*:}
    line=${rest%%:*}
    included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1/' <<<"${rest#*:}")
    # Headers named by their path from the source root, or by file name when
    # the file lives only in the engine.
    if [[ $included == Engine/* ]] ||
       { [[ $included != */* ]] && [ ! -e "$(dirname "$file")/$included" ] &&
         [ -n "$(find Engine -name "$included" -print -quit)" ] &&
         [ -z "$(find "$layer" -name "$included" -print -quit)" ]; }; then
      if [[ $included =~ $allowed ]]; then
        continue
      fi
      echo "$file:$line: includes $included from Engine/" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$layer" \
             --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' --include='*.mm' || true)
done

if [ $status -ne 0 ]; then
  echo "Platform/, codec/ and resize/ must not include from Engine/." >&2
else
  echo "dependency direction holds: nothing in Platform/, codec/ or resize/ includes from Engine/"
fi
exit $status
