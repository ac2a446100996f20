#!/usr/bin/env bash
# Builds the unit tests of the store, the settings file, the tools and the
# session plumbing, and the loopback session tests (real RDP servers on
# 127.0.0.1), with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ and runs them: a leak, a bad access or undefined behaviour
# fails the test it happens in.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sanitizer-build.sh"

configure_sanitizer_build
# The program too: clang's warnings cover every source that ships.
cmake --build "$SANITIZE_BUILD" --parallel "$(nproc)" --target tabdesk "${SANITIZED_TESTS[@]}"
cd "$SANITIZE_BUILD"
ctest --output-on-failure --timeout 900 --parallel "$(nproc)" -R "$(sanitized_tests_regex)"
