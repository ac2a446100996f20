#!/usr/bin/env bash
# Set up, build and run every test; ends with ctest's summary line.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$BUILD"
ctest --output-on-failure --timeout 900
