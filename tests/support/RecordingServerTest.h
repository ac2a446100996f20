#pragma once

// The fresh start of tests against our own recording RDP server.

#include "tests/support/LoopbackServerTest.h"
#include "tests/support/RecordingServer.h"

using TRecordingServerTest = TLoopbackServerTest<TRecordingServer>;
