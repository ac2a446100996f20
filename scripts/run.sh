#!/usr/bin/env bash
# Set up, build and start the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$BUILD/app/tabdesk"
