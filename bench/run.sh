#!/usr/bin/env bash
# Builds nothing: runs every benchmark of a release build folder and prints one table (see
# bench/README.md). Extra arguments name the programs to run, e.g. engine_bench.
set -euo pipefail
build="${1:-build/release}"
shift || true
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$build/bench/bench_report" "$build" "$here/report/figures.json" "$@"
