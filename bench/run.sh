#!/usr/bin/env bash
# Builds nothing: runs every benchmark of a release build folder and prints one table.
set -euo pipefail
build="${1:-build/release}"
"$build/bench/bench_report" "$build"
