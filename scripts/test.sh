#!/usr/bin/env bash
# Set up, build and run every test; ends with ctest's summary line.
#
# Under CI=true every test still runs once, but each on one build: the
# tests of scripts/sanitizer-build.sh on the clang build with ASan and UBSan,
# all other tests and every bench's quick mode on the GCC build, which builds
# only those and the program. Elsewhere the GCC build builds and runs all.
set -euo pipefail
START=$SECONDS
# Each phase's time since the start, to see where a run's minutes go.
phase() { echo "== $1 ($((SECONDS - START)) s)"; }
[[ "${CI:-}" == "true" ]] && export SETUP_CONFIGURE_ONLY=1
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
if [[ "${CI:-}" != "true" ]]; then
  cd "$BUILD"
  ctest --output-on-failure --timeout 900
  exit 0
fi

# The include tree and the code's format, before anything long.
bash "$ROOT/scripts/check-includes.sh"
bash "$ROOT/scripts/check-format.sh" --all
# One clang build serves three checks: clang's warnings as errors over the
# program and everything it runs, every fuzz target for a few seconds, and
# the sanitized tests (a finding fails the run).
bash "$ROOT/scripts/fuzz.sh"
phase "clang build and fuzzing done"
bash "$ROOT/scripts/sanitize.sh"
phase "sanitized tests done"

# The GCC build: the program, and every test and bench the sanitized run
# did not cover (ctest knows them all once configured, so a new test is
# never left out).
source "$ROOT/scripts/sanitizer-build.sh"
cd "$BUILD"
mapfile -t gcc_tests < <(ctest -N | sed -n 's/^ *Test *#[0-9]*: *//p' | grep -Ev "$(sanitized_tests_regex)")
cmake --build "$BUILD" --parallel "$(nproc)" --target tabdesk tabdesk_icons "${gcc_tests[@]}"
phase "GCC build done"
ctest --output-on-failure --timeout 900 -E "$(sanitized_tests_regex)"
