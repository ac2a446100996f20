#pragma once

#include "tests/support/LoopbackPort.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

// A real RDP server on loopback for tests: an Xvfb display served by
// FreeRDP's shadow server on a free 127.0.0.1 port, with its HOME (and so
// its certificate) in a temporary folder. Everything it starts is stopped
// by its own process handle when the object goes away.
class TShadowServer
{
public:
    struct Options
    {
        QColor root = QColor(0x33, 0x66, 0xcc);
        // NLA with this account (a SAM file); empty: no authentication.
        QString user;
        QString password;
    };

    TShadowServer()
        : TShadowServer(Options())
    {}
    explicit TShadowServer(const Options &options)
        : m_options(options)
    {}
    ~TShadowServer()
    {
        Stop();
        // A failed test shows what the server said.
        if (QTest::currentTestFailed()) {
            QFile log(m_home.filePath(QStringLiteral("server.log")));
            if (log.open(QIODevice::ReadOnly))
                qWarning("shadow server log:\n%s", log.readAll().right(6000).constData());
        }
    }

    TShadowServer(const TShadowServer &) = delete;
    TShadowServer &operator=(const TShadowServer &) = delete;

    // Starts display and server; false with a reason in Error() when either
    // cannot run here.
    bool Start()
    {
        if (!m_home.isValid())
            return Fail(QStringLiteral("no temporary folder"));
        if (!StartDisplay() || !SetRoot(m_options.root))
            return false;
        return StartServer();
    }

    QString Error() const { return m_error; }
    quint16 Port() const { return m_port; }
    QString Display() const { return QStringLiteral(":%1").arg(m_display); }
    QString Home() const { return m_home.path(); }
    // The RDP server's process id, 0 when it does not run.
    qint64 ServerPid() const { return m_server ? m_server->processId() : 0; }

    bool SetRoot(const QColor &color)
    {
        QProcess xsetroot;
        xsetroot.setProcessEnvironment(Environment());
        xsetroot.start(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), color.name()});
        if (!xsetroot.waitForFinished(10000) || xsetroot.exitCode() != 0)
            return Fail(QStringLiteral("xsetroot failed"));
        return true;
    }

    // Starts an X program on the served display; it is stopped with the rest.
    QProcess *StartClient(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(Environment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(program, arguments);
        if (!process->waitForStarted(10000)) {
            Fail(program + QStringLiteral(" did not start"));
            return nullptr;
        }
        m_clients.push_back(std::move(process));
        return m_clients.back().get();
    }

    // Kills the RDP server only (the display stays), as a crash would.
    void KillServer()
    {
        if (m_server && m_server->state() != QProcess::NotRunning) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
    }

    // Starts the RDP server again on the same port and display, with the
    // same certificate, as a server that comes back after a crash.
    bool RestartServer()
    {
        KillServer();
        return StartServer(m_port);
    }

    void Stop()
    {
        KillServer();
        for (auto &client : m_clients) {
            if (client->state() != QProcess::NotRunning) {
                client->kill();
                client->waitForFinished(5000);
            }
        }
        m_clients.clear();
        if (m_xvfb && m_xvfb->state() != QProcess::NotRunning) {
            m_xvfb->terminate();
            if (!m_xvfb->waitForFinished(5000)) {
                m_xvfb->kill();
                m_xvfb->waitForFinished(5000);
            }
        }
    }

    // The SAM line FreeRDP's NLA server reads: user:::<NT hash>:::, the NT
    // hash being MD4 over the UTF-16LE password.
    static QByteArray SamLine(const QString &user, const QString &password)
    {
        QByteArray utf16le;
        for (const QChar ch : password) {
            utf16le.append(char(ch.unicode() & 0xFF));
            utf16le.append(char(ch.unicode() >> 8));
        }
        const QByteArray hash = QCryptographicHash::hash(utf16le, QCryptographicHash::Md4).toHex();
        return user.toUtf8() + ":::" + hash + ":::\n";
    }

private:
    bool Fail(const QString &error)
    {
        m_error = error;
        return false;
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }

    bool StartDisplay()
    {
        // Xvfb picks a free display number itself and writes it to fd 1.
        m_xvfb = std::make_unique<QProcess>();
        m_xvfb->start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_xvfb->waitForStarted(10000))
            return Fail(QStringLiteral("Xvfb did not start"));
        QByteArray out;
        const QDeadlineTimer deadline(15000);
        while (!out.contains('\n') && !deadline.hasExpired()) {
            if (m_xvfb->state() == QProcess::NotRunning)
                return Fail(QStringLiteral("Xvfb ended: ") + QString::fromLocal8Bit(m_xvfb->readAllStandardError()));
            m_xvfb->waitForReadyRead(100);
            out += m_xvfb->readAllStandardOutput();
        }
        bool ok = false;
        m_display = out.trimmed().toInt(&ok);
        return ok ? true : Fail(QStringLiteral("Xvfb gave no display number"));
    }

    bool StartServer(quint16 port = 0)
    {
        m_port = port ? port : FreeLoopbackPort();
        QStringList arguments{QStringLiteral("/port:%1").arg(m_port), QStringLiteral("/bind-address:127.0.0.1")};
        if (m_options.user.isEmpty()) {
            arguments << QStringLiteral("-auth");
        } else {
            const QString sam = m_home.filePath(QStringLiteral("users.sam"));
            QFile file(sam);
            if (!file.open(QIODevice::WriteOnly) || file.write(SamLine(m_options.user, m_options.password)) < 0)
                return Fail(QStringLiteral("cannot write the SAM file"));
            file.close();
            arguments << QStringLiteral("+auth") << QStringLiteral("/sec:nla") << QStringLiteral("/sam-file:") + sam;
        }
        m_server = std::make_unique<QProcess>();
        m_server->setProcessEnvironment(Environment());
        m_server->setStandardOutputFile(m_home.filePath(QStringLiteral("server.log")), QIODevice::Append);
        m_server->setStandardErrorFile(m_home.filePath(QStringLiteral("server.log")), QIODevice::Append);
        m_server->start(QStringLiteral("freerdp-shadow-cli"), arguments);
        if (!m_server->waitForStarted(10000))
            return Fail(QStringLiteral("freerdp-shadow-cli did not start"));
        if (!WaitUntilListening(*m_server, m_port, 15000))
            return Fail(QStringLiteral("freerdp-shadow-cli does not listen"));
        return true;
    }

    Options m_options;
    QTemporaryDir m_home;
    QString m_error;
    int m_display = -1;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_server;
    std::vector<std::unique_ptr<QProcess>> m_clients;
};
