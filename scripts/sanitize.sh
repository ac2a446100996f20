#!/usr/bin/env bash
# Builds the unit tests of the store, the settings file, the tools and the
# session plumbing, and the loopback session tests (real RDP servers on
# 127.0.0.1), with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ and runs them: a leak, a bad access or undefined behaviour
# fails the test it happens in.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sanitizer-build.sh"

TESTS=(
  tst_md5hashs tst_desutils tst_sqlitetable tst_sqlcypher tst_dataaccess tst_crashrecovery tst_storesettings
  tst_serveraddress tst_rdpfile
  tst_inifile tst_rdphashs tst_frmtools tst_certificatestore tst_rdpinput tst_stdutils
  tst_dockutils tst_rdpview tst_sessionwindows tst_rdpsession tst_sessionloopback tst_clipboard tst_sessionview
  tst_navigator tst_fullscreen tst_multimon tst_westonsession tst_lockkeys
)
configure_sanitizer_build
# The program too: clang's warnings cover every source that ships.
cmake --build "$SANITIZE_BUILD" --parallel "$(nproc)" --target tabdesk "${TESTS[@]}"
cd "$SANITIZE_BUILD"
ctest --output-on-failure --timeout 900 -R "^($(IFS='|'; echo "${TESTS[*]}"))\$"
