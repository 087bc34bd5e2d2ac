#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages tessel and tessel-mpi from debian/ into build-package/, running
# the tests on the way. The build works on a copy of the tree's files (those git tracks or
# would track), so the tree stays free of the packaging's by-products and of stale builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${1:-2}"

bash scripts/setup.sh dpkg-dev debhelper groff-base libopenmpi-dev openmpi-bin

out=build-package
rm -rf "$out"
mkdir -p "$out/tessel"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    # A file deleted but not yet committed is no longer part of the tree.
    if [ -e "$file" ]; then printf '%s\0' "$file"; fi
  done |
  xargs -0 cp --parents -t "$out/tessel"

cd "$out/tessel"
DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b
cd ..
ls -1 ./*.deb
