#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails, naming each place, where a C++ file of the tree is not laid out as .clang-format says.
# The layout is that of clang-format 14, Debian 12's; other versions break some lines
# differently.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
