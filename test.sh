#!/usr/bin/env bash
# Builds the suite and runs the whole test suite.
# PRESET=ci builds with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
preset="${PRESET:-default}"
scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
if [ "${FUZZ:-0}" = 1 ]; then
  scripts/fuzz.sh
fi
