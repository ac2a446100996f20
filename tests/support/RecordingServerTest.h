#pragma once

// Each test function's fresh start for tests against our own recording RDP
// server: a data folder of its own, a status line that goes nowhere, and
// the server on loopback. Start() in init(), Stop() in cleanup().

#include "session/StatusLine.h"
#include "tests/support/RecordingServer.h"
#include "tests/support/DataFolder.h"

#include <QString>
#include <QtTest>

#include <memory>

class TRecordingServerTest
{
public:
    void Start()
    {
        m_dir = std::make_unique<TTestDataFolder>();
        SetStatusLineSink([](const QString &) {});
        m_server = std::make_unique<TRecordingServer>();
        QVERIFY2(m_server->Start(), qPrintable(m_server->Error()));
    }

    void Stop()
    {
        m_server.reset();
        SetStatusLineSink(nullptr);
    }

    TRecordingServer &Server() const { return *m_server; }

private:
    std::unique_ptr<TTestDataFolder> m_dir;
    std::unique_ptr<TRecordingServer> m_server;
};
