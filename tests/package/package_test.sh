#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the packages that `make package` left in build-package/: lintian finds no error and
# no warning, the README's paths into build-package/ exist, and the packages, once installed,
# render the installed default scene, show their manual pages without a warning and point a
# user without a scene at the installed ones. The packages are removed again at the end, also
# after a failure. Needs root (or sudo) for installing; refuses to replace an installed tessel.
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
packages=build-package

fail() { echo "package test: $*" >&2; exit 1; }

# The package's version is the program's.
cmake_version=$(sed -n 's/^project(tessel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
debian_version=$(dpkg-parsechangelog -S Version)
[ "$cmake_version" = "$debian_version" ] ||
  fail "debian/changelog says $debian_version, CMakeLists.txt $cmake_version"

bash scripts/setup.sh lintian man-db
# Informational tags may remain: hardening-no-fortify-functions for tessel-check, which calls
# no libc function that fortifying could check at run time (its reads are of fixed-size
# buffers), so it has no checked call to show.
lintian --fail-on error,warning "$packages"/tessel_*.changes

python3 tests/readme/readme_paths_test.py "$source_dir" build-package "$source_dir/$packages"

# The packages are installed on the machine itself: two of these tests at once would install
# and remove them under each other, so they take turns.
exec 9>"${TMPDIR:-/tmp}/tessel-package-test.lock"
flock 9

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
for package in tessel tessel-mpi; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    fail "$package is installed already; remove it first, the test removes what it installs"
  fi
done
remove() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tessel tessel-mpi >/dev/null; }
trap remove EXIT
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "./$packages"/tessel_*_amd64.deb "./$packages"/tessel-mpi_*_amd64.deb >/dev/null

work=$(mktemp -d)
trap 'cd "$source_dir"; rm -rf "$work"; remove' EXIT
cd "$work"
scenes=/usr/share/tessel/scenes

# Without a scene of its own, tessel says where the installed ones are.
if tessel -wi 128 -hi 128 2>stderr; then fail "tessel rendered without a scene"; fi
grep -q "Failed to load spheres from JSON: .*give a scene with -j: the examples are installed in $scenes\$" stderr ||
  fail "no advice on the missing default scene: $(cat stderr)"

mkdir created_images
tessel -j "$scenes/default_scene.json" -wi 192 -hi 128 -p 2
[ "$(head -c 15 created_images/default.ppm)" = "$(printf 'P3\n192 128\n255\n')" ] || fail "no image from tessel"
mpirun --allow-run-as-root --oversubscribe -q -np 2 tessel-mpi -j "$scenes/default_scene.json" -wi 192 -hi 128 -p 1 -fn mpi.ppm
[ "$(head -c 15 mpi.ppm)" = "$(printf 'P3\n192 128\n255\n')" ] || fail "no image from tessel-mpi"
# The folder's glob, as a user types it: the schema, in a folder of its own, is not among them.
tessel-check "$scenes"/*.json >/dev/null || fail "the installed scenes do not check clean"
[ -f "$scenes/schema/scene.schema.json" ] || fail "no schema where the scenes name it"

for page in tessel tessel-check tessel-mpi; do
  warnings=$(MANWIDTH=80 man --warnings "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done
[ -f /usr/share/doc/tessel/README.md.gz ] && [ -f /usr/share/doc/tessel/copyright ] || fail "no README or copyright"
echo "package test: passed"
