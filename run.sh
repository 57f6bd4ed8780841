#!/usr/bin/env bash
# Builds the suite and runs its main program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec scripts/demo.sh build/default "$@"
