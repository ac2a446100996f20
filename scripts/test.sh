#!/usr/bin/env bash
# Set up, build and run every test; ends with ctest's summary line.
set -euo pipefail
START=$SECONDS
# Each phase's time since the start, to see where a run's minutes go.
phase() { echo "== $1 ($((SECONDS - START)) s)"; }
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
phase "GCC build done"
if [[ "${CI:-}" == "true" ]]; then
  # The include tree and the code's format, before anything long.
  bash "$ROOT/scripts/check-includes.sh"
  bash "$ROOT/scripts/check-format.sh" --all
  # One clang build serves three checks: clang's warnings as errors over
  # the program and everything it runs, every fuzz target for a few seconds,
  # and the unit and loopback tests under ASan and UBSan (a finding fails
  # the run). The tests themselves run once more, on the GCC build.
  bash "$ROOT/scripts/fuzz.sh"
  phase "clang build and fuzzing done"
  bash "$ROOT/scripts/sanitize.sh"
  phase "sanitized tests done"
fi
cd "$BUILD"
ctest --output-on-failure --timeout 900
