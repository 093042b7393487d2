#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the main job: the
# stand-in host cuts the subject out of a photograph.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
echo "run.sh: the stand-in host is not built yet" >&2
exit 1
