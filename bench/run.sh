#!/usr/bin/env bash
# Runs every benchmark program of a build folder (default: build/release).
set -euo pipefail
build="${1:-build/release}"
for bench in "$build"/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_min_time=0.2
done
