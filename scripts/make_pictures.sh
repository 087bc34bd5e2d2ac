#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Renders the README's pictures with tessel and turns them into small PNGs under docs/.
# Installs ImageMagick when missing (only this script needs it) and builds tessel in build/.
# The PNGs hold tessel's colours as written, linearly, without gamma correction: the same
# picture a user gets from `convert` of tessel's PPM.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh imagemagick
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSEL_ARCH=native >/dev/null
cmake --build build -j2 --target tessel

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# picture SCENE NAME: docs/NAME.png, 600 x 400, a size of the camera's 3:2.
picture() {
  ./build/tessel -j "$1" -fn "$work/$2.ppm" -wi 600 -hi 400
  convert "$work/$2.ppm" -strip "docs/$2.png"
  echo "docs/$2.png" >&2
}

mkdir -p docs
picture scenes/default_scene.json default_scene
picture bench/many_spheres.json many_spheres
