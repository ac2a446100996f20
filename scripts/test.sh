#!/usr/bin/env bash
# Set up, build and run every test; ends with ctest's summary line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
if [[ "${CI:-}" == "true" ]]; then
  # The include tree and the code's format, before anything long.
  bash "$ROOT/scripts/check-includes.sh"
  bash "$ROOT/scripts/check-format.sh" --all
  # One clang build serves three checks: clang's warnings as errors over
  # the program and everything it runs, every fuzz target for a few seconds,
  # and the unit and loopback tests under ASan and UBSan (a finding fails
  # the run). The tests themselves run once more, on the GCC build.
  bash "$ROOT/scripts/fuzz.sh"
  bash "$ROOT/scripts/sanitize.sh"
fi
cd "$BUILD"
ctest --output-on-failure --timeout 900
