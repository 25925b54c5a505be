#!/usr/bin/env bash
# Checks the dependency direction platform/ <- corvane/ <- app/ <- tools/: no file under a
# layer includes a header of a layer above it. Prints each offending line; exits 1 if any.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
check() {
  local layer=$1 above=$2
  local found
  found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($above)/" "$layer" \
            --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.inc' || true)
  if [ -n "$found" ]; then
    echo "check_layers: $layer/ must not include $above:"
    echo "$found"
    status=1
  fi
}

check platform 'corvane|app|tools'
check corvane 'app|tools'
check app 'tools'
[ $status -eq 0 ] && echo "check_layers: platform/ <- corvane/ <- app/ <- tools/ holds"
exit $status
