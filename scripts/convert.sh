#!/usr/bin/env bash
# Sets up the machine, builds the converter and runs it: a drawing saved on a
# projector (QDF2) is converted into a PPTX presentation. Pass QDF2 files to convert them;
# without arguments a sample drawing is made and converted.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
"$here/scripts/setup.sh"

cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BENCH=OFF > /dev/null
cmake --build build/app -j "$(nproc)" --target qdf2pptx

mkdir -p out
if [ $# -eq 0 ]; then
  python3 scripts/sample_drawing.py out/sample.qdf2 > /dev/null
  set -- out/sample.qdf2
fi
for drawing in "$@"; do
  pptx="out/$(basename "${drawing%.*}").pptx"
  build/app/app/qdf_conv/qdf2pptx "$pptx" "$drawing"
  slides=$(python3 -c 'import sys,zipfile; print(sum(1 for n in zipfile.ZipFile(sys.argv[1]).namelist() if n.startswith("ppt/slides/slide") and n.endswith(".xml")))' "$pptx")
  echo "$drawing -> $pptx ($slides slides)"
done
