#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the main job: the
# stand-in host cuts the subject out of a photograph.
#   scripts/run.sh [IMAGE [TRIMAP]]
# Without arguments it uses the bundled sample photo and its trimap. With a
# display the mask editor opens (paint, Compute, OK); without one the mask is
# computed in batch mode. The cut-out (RGBA PNG) and the mask (grey PNG) are
# written to build/out/ (or $ZV_OUT_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

build="${ZV_BUILD_DIR:-$root/build}"
image="${1:-$root/host/samples/coffee.png}"
trimap="${2:-}"
if [ $# -eq 0 ]; then
  trimap="$root/host/samples/coffee-trimap.png"
fi
out="${ZV_OUT_DIR:-$build/out}"
mkdir -p "$out"
stem="$(basename "${image%.*}")"
mask="$out/$stem-mask.png"
cutout="$out/$stem-cutout.png"
rm -f "$mask" "$cutout"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/bin/zarvoparvex" ]; then
  echo "run.sh: opening the mask editor on $image (Compute, then OK)"
  "$build/bin/zvhost" "$image" ${trimap:+"$trimap"} -o "$mask" --cutout "$cutout" || true
else
  if [ -z "$trimap" ]; then
    echo "run.sh: no display: batch mode needs a trimap (scripts/run.sh IMAGE TRIMAP)" >&2
    exit 2
  fi
  echo "run.sh: no display: computing the mask of $image in batch mode"
  "$build/bin/zvhost" --batch "$image" "$trimap" -o "$mask" --cutout "$cutout"
fi

if [ -f "$cutout" ]; then
  echo "run.sh: cut-out written to $cutout (mask: $mask)"
else
  echo "run.sh: no cut-out was written (the editor was cancelled or failed)" >&2
  exit 1
fi
