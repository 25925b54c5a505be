#!/usr/bin/env bash
# The module rules of the build (see scripts/check_layers.py and docs/architecture.md): every
# include stays inside its module's dependencies as the CMake files declare them, and modules link
# only modules of their own layer or below (platform/ <- corvane/ <- app/ <- tools/) listed before
# them. `--self-test` checks the check on a copy of the tree with planted faults.
set -euo pipefail
exec python3 "$(dirname "$0")/check_layers.py" "$@"
