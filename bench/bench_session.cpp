// This program's RDP session (TRdpSession) against the peer clients xfreerdp
// and Remmina, all connecting to the same loopback server (Xvfb served by
// freerdp-shadow-cli on 127.0.0.1) in the same run. Printed as ratios
// ours / peer:
//   1. time from the start of a connection to the first correct pixel (the
//      served root colour seen by the client); ours: TRdpSession::Connect()
//      in this process until Snapshot() shows it; peers: process start until
//      their window on a private Xvfb shows it (polled with XGetImage).
//      Median of several runs after one discarded warm-up run. Goal <= 1.0.
//      For information also ours as a fresh process (the same program
//      re-executed to run one session), which like the peers pays for its
//      start-up.
//   2. CPU time per second of wall time while the served display changes
//      continuously (root colour flipped every 200 ms, xclock ticking), read
//      from /proc/<pid>/stat. Goal <= 1.0.
//   3. resident memory (VmRSS) of the process running one session, after
//      that load. Goal <= 1.0.
// Ours in 2 and 3 is this program re-executed with --session-child: a process
// that runs only the session and paints each update into an off-screen
// image, as a view would.
// A missed goal is reported, never fatal; a peer that is not installed is
// reported and skipped. The exit code is non-zero only when the server or our
// own session could not run.
//
// Usage: bench_session [--runs N] [--seconds S]
//   --runs     timed connections per client (default 5)
//   --seconds  length of the load sample (default 10)

#include "session/RdpSession.h"
#include "tests/support/ShadowServer.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status...) must not meet Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const QRgb kRoot = qRgb(0x33, 0x66, 0xcc);
// Points on the served desktop as every client shows it: ours in the frame;
// xfreerdp's window at 0,0 and Remmina's desktop at about 45,40 on the
// client display, both 1:1, so these points fall inside the desktop for all.
const QPoint kProbes[] = {{200, 200}, {400, 300}, {600, 150}};
const int kTolerance = 2; // per channel, for colour conversions

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance
           && std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

bool FrameShowsRoot(const QImage &frame)
{
    for (const QPoint &point : kProbes) {
        if (!frame.valid(point) || !Near(frame.pixel(point), kRoot))
            return false;
    }
    return true;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// ---- /proc readings -------------------------------------------------------

// utime + stime of a whole process in clock ticks; -1 when gone.
long long CpuTicks(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // The command name may hold spaces: fields are counted after its ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is field 3 (state); utime is field 14, stime field 15.
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

long long RssKb(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 ParentOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

// A descendant of root whose command name is name; 0 when none.
qint64 FindDescendant(qint64 root, const QString &name)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromLocal8Bit(comm.readAll().trimmed()) != name)
            continue;
        for (qint64 up = ParentOf(pid); up > 1; up = ParentOf(up)) {
            if (up == root)
                return pid;
        }
    }
    return 0;
}

// ---- the client display ---------------------------------------------------

int IgnoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// A private Xvfb for the peers' windows, read with XGetImage.
class TClientDisplay
{
public:
    ~TClientDisplay()
    {
        if (m_display)
            XCloseDisplay(m_display);
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000)) {
                m_xvfb.kill();
                m_xvfb.waitForFinished(5000);
            }
        }
    }

    bool Start()
    {
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                      QStringLiteral("-noreset")});
        if (!m_xvfb.waitForStarted(10000))
            return false;
        QByteArray out;
        const QDeadlineTimer deadline(15000);
        while (!out.contains('\n') && !deadline.hasExpired() && m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.waitForReadyRead(100);
            out += m_xvfb.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok)
            return false;
        m_name = QStringLiteral(":%1").arg(number);
        XSetErrorHandler(IgnoreXError);
        m_display = XOpenDisplay(m_name.toLocal8Bit().constData());
        return m_display != nullptr;
    }

    QString Name() const { return m_name; }

    bool ShowsRoot()
    {
        const Window root = DefaultRootWindow(m_display);
        for (const QPoint &point : kProbes) {
            XImage *image = XGetImage(m_display, root, point.x(), point.y(), 1, 1, AllPlanes, ZPixmap);
            if (!image)
                return false;
            const unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            if (!Near(QRgb(pixel & 0xffffff), kRoot))
                return false;
        }
        return true;
    }

private:
    QProcess m_xvfb;
    QString m_name;
    Display *m_display = nullptr;
};

// ---- clients --------------------------------------------------------------

// One client process: started, watched until its first correct pixel,
// measured, stopped by its own pid.
class TClientRun
{
public:
    virtual ~TClientRun() { Stop(); }

    // Starts the client and waits for the first correct pixel; the time
    // from the process start to it in ms, or -1.
    double StartAndWait(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        m_process.start(m_program, m_arguments);
        if (!m_process.waitForStarted(10000))
            return -1;
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (Ready())
                return double(clock.nsecsElapsed()) / 1e6;
            if (m_process.state() == QProcess::NotRunning)
                return -1;
            QThread::msleep(2);
        }
        return -1;
    }

    // The process that runs the session (the launcher's child for Remmina).
    virtual qint64 SessionPid() { return m_process.processId(); }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const qint64 inner = SessionPid();
        if (inner > 0 && inner != m_process.processId())
            ::kill(pid_t(inner), SIGKILL);
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

protected:
    virtual bool Ready() = 0;

    QProcess m_process;
    QString m_program;
    QStringList m_arguments;
};

// Ours: this program with --session-child, saying READY on stdout.
class TOursRun : public TClientRun
{
public:
    explicit TOursRun(quint16 port)
    {
        m_program = QCoreApplication::applicationFilePath();
        m_arguments = {QStringLiteral("--session-child"), QString::number(port)};
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

protected:
    bool Ready() override
    {
        m_process.waitForReadyRead(1);
        m_out += m_process.readAllStandardOutput();
        return m_out.contains("READY");
    }

private:
    QByteArray m_out;
};

// A peer drawing on the client display.
class TPeerRun : public TClientRun
{
public:
    TPeerRun(TClientDisplay &display, const QString &home) : m_display(display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.Name());
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XAUTHORITY"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setStandardInputFile(QProcess::nullDevice());
    }

protected:
    bool Ready() override { return m_display.ShowsRoot(); }

    TClientDisplay &m_display;
};

class TXfreerdpRun : public TPeerRun
{
public:
    TXfreerdpRun(TClientDisplay &display, const QString &home, quint16 port) : TPeerRun(display, home)
    {
        m_program = QStringLiteral("xfreerdp");
        m_arguments = {QStringLiteral("/v:127.0.0.1:%1").arg(port), QStringLiteral("/cert:ignore"),
                       QStringLiteral("-gfx"), QStringLiteral("/log-level:ERROR")};
    }
};

class TRemminaRun : public TPeerRun
{
public:
    TRemminaRun(TClientDisplay &display, const QString &home, quint16 port) : TPeerRun(display, home)
    {
        // Remmina writes its window state back into the file: a fresh one each run.
        const QString path = home + QStringLiteral("/bench.remmina");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(QStringLiteral("[remmina]\nname=bench\nprotocol=RDP\nserver=127.0.0.1:%1\n"
                                      "cert_ignore=1\ncolordepth=32\n")
                           .arg(port)
                           .toUtf8());
        }
        m_program = QStringLiteral("dbus-run-session");
        m_arguments = {QStringLiteral("--"), QStringLiteral("remmina"), QStringLiteral("-c"), path};
    }

    qint64 SessionPid() override
    {
        if (m_inner <= 0 && m_process.state() != QProcess::NotRunning)
            m_inner = FindDescendant(m_process.processId(), QStringLiteral("remmina"));
        return m_inner;
    }

private:
    qint64 m_inner = 0;
};

// ---- ours in this process -------------------------------------------------

// One connection with TRdpSession: ms from Connect() to the first correct
// pixel, or -1.
double OursInProcess(quint16 port, const QString &configPath, int timeoutMs)
{
    auto session = std::make_unique<TRdpSession>();
    bool ended = false;
    bool dirty = false;
    QObject::connect(session.get(), &TRdpSession::certificateQuestion, session.get(),
                     [&session] { session->AnswerCertificate(true); });
    QObject::connect(session.get(), &TRdpSession::frameUpdated, session.get(), [&dirty] { dirty = true; });
    QObject::connect(session.get(), &TRdpSession::disconnected, session.get(), [&ended] { ended = true; });
    TRdpSettings settings;
    settings.Server = QStringLiteral("127.0.0.1");
    settings.Port = port;
    settings.ConfigPath = configPath;

    QElapsedTimer clock;
    clock.start();
    session->Connect(settings);
    double result = -1;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && !ended) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (dirty) {
            dirty = false;
            if (FrameShowsRoot(session->Snapshot())) {
                result = double(clock.nsecsElapsed()) / 1e6;
                break;
            }
        }
        QThread::usleep(500);
    }
    session->Disconnect();
    const QDeadlineTimer end(5000);
    while (!ended && !end.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result;
}

// --session-child PORT: one session that paints every update off screen,
// prints READY once the root colour shows, and runs until killed.
int SessionChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir config;
    TRdpSession session;
    QImage canvas;
    bool ready = false;
    QObject::connect(&session, &TRdpSession::certificateQuestion, &session,
                     [&session] { session.AnswerCertificate(true); });
    QObject::connect(&session, &TRdpSession::frameUpdated, &session, [&](const QRegion &region) {
        const QSize size = session.DesktopSize();
        if (canvas.size() != size)
            canvas = QImage(size, QImage::Format_RGB32);
        {
            QPainter painter(&canvas);
            const QRectF rect = region.boundingRect();
            session.Paint(painter, rect, rect);
        }
        if (!ready && FrameShowsRoot(canvas)) {
            ready = true;
            std::printf("READY\n");
            std::fflush(stdout);
        }
    });
    QObject::connect(&session, &TRdpSession::disconnected, &app, [&app] { app.exit(1); });
    TRdpSettings settings;
    settings.Server = QStringLiteral("127.0.0.1");
    settings.Port = quint32(QString::fromLocal8Bit(argv[2]).toUInt());
    settings.ConfigPath = config.path();
    session.Connect(settings);
    const int rc = app.exec();
    TRdpSession::WaitForAllWorkers(3000);
    return rc;
}

// ---- reporting ------------------------------------------------------------

void Goal(const char *what, const char *peer, double ours, double theirs, const char *unit)
{
    if (ours < 0 || theirs <= 0) {
        std::printf("%-28s ours %.1f %s, %s %.1f %s: no ratio (a measurement failed)\n", what, ours, unit, peer,
                    theirs, unit);
        return;
    }
    const double ratio = ours / theirs;
    std::printf("%-28s ours %.1f %s, %s %.1f %s, ratio %.2f (goal <= 1.00): %s\n", what, ours, unit, peer, theirs,
                unit, ratio, ratio <= 1.0 ? "goal met" : "goal missed");
}

struct TLoad
{
    double cpuPercent = -1; // CPU seconds per wall second, in % of one core
    double rssMb = -1;
};

// Starts the client, flips the served root colour every 200 ms for the
// given seconds while sampling the client's CPU, then reads its RSS.
TLoad MeasureLoad(TClientRun &run, TShadowServer &server, int seconds)
{
    TLoad load;
    server.SetRoot(QColor::fromRgb(kRoot));
    if (run.StartAndWait(30000) < 0)
        return load;
    QThread::msleep(1000);
    const qint64 pid = run.SessionPid();
    const long long before = CpuTicks(pid);
    QElapsedTimer clock;
    clock.start();
    const QColor colours[] = {QColor(0xcc, 0x33, 0x33), QColor(0x33, 0xcc, 0x66), QColor(0x33, 0x66, 0xcc),
                              QColor(0xee, 0xee, 0x22)};
    for (int i = 0; clock.elapsed() < seconds * 1000LL; ++i) {
        server.SetRoot(colours[i % 4]);
        QThread::msleep(200);
    }
    const long long after = CpuTicks(pid);
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    server.SetRoot(QColor::fromRgb(kRoot));
    QThread::msleep(1000);
    if (before >= 0 && after >= 0)
        load.cpuPercent = 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / wall;
    const long long rss = RssKb(pid);
    if (rss > 0)
        load.rssMb = double(rss) / 1024.0;
    run.Stop();
    return load;
}

void PrintRuns(const char *who, const std::vector<double> &times)
{
    std::printf("  %-26s", who);
    for (const double ms : times)
        std::printf(" %.0f", ms);
    std::printf(" ms\n");
}

// Runs a client once to warm up, then runs times; the median start-to-pixel
// time in ms, -1 when a run failed.
double MedianFirstPixel(const char *who, const std::function<std::unique_ptr<TClientRun>()> &make,
                        TClientDisplay *display, int runs)
{
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        // The previous client's picture must be gone before the next starts.
        if (display) {
            const QDeadlineTimer gone(5000);
            while (display->ShowsRoot() && !gone.hasExpired())
                QThread::msleep(20);
        }
        std::unique_ptr<TClientRun> run = make();
        const double ms = run->StartAndWait(30000);
        run->Stop();
        if (i > 0 && ms >= 0) // run 0 warms caches up
            times.push_back(ms);
    }
    PrintRuns(who, times);
    return times.size() == size_t(runs) ? Median(times) : -1;
}

bool Installed(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--session-child") == 0)
        return SessionChild(argc, argv);

    // FreeRDP's log (certificate name warnings and the like) would bury the
    // figures; the child sessions inherit this.
    if (qEnvironmentVariableIsEmpty("WLOG_LEVEL"))
        qputenv("WLOG_LEVEL", "FATAL");
    QCoreApplication app(argc, argv);
    int runs = 5;
    int seconds = 10;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--seconds"))
            seconds = std::max(1, args[i + 1].toInt());
    }

    TShadowServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(server.Error()));
        return 2;
    }
    // Something that keeps changing on the served display besides the root.
    server.StartClient(QStringLiteral("xclock"),
                       {QStringLiteral("-update"), QStringLiteral("1"), QStringLiteral("-geometry"),
                        QStringLiteral("160x160+820+560")});
    const quint16 port = server.Port();
    std::printf("server 127.0.0.1:%u on %s; %d timed runs per client, %d s load sample\n", port,
                qPrintable(server.Display()), runs, seconds);

    TClientDisplay display;
    const bool haveDisplay = display.Start();
    if (!haveDisplay)
        std::printf("client Xvfb did not start: peers skipped\n");
    QTemporaryDir ourConfig;
    QTemporaryDir xfreerdpHome;
    QTemporaryDir remminaHome;

    struct TPeer
    {
        const char *name;
        bool installed;
        std::function<std::unique_ptr<TClientRun>()> make;
    };
    std::vector<TPeer> peers = {
        {"xfreerdp", haveDisplay && Installed(QStringLiteral("xfreerdp")),
         [&] { return std::unique_ptr<TClientRun>(new TXfreerdpRun(display, xfreerdpHome.path(), port)); }},
        {"remmina", haveDisplay && Installed(QStringLiteral("remmina")) && Installed(QStringLiteral("dbus-run-session")),
         [&] { return std::unique_ptr<TClientRun>(new TRemminaRun(display, remminaHome.path(), port)); }},
    };
    for (const TPeer &peer : peers) {
        if (!peer.installed)
            std::printf("%s: not installed, skipped\n", peer.name);
    }

    // 1. First correct pixel.
    std::printf("first correct pixel, each run after a warm-up run:\n");
    std::vector<double> inProcess;
    for (int i = 0; i <= runs; ++i) {
        const double ms = OursInProcess(port, ourConfig.path(), 30000);
        if (ms < 0) {
            std::fprintf(stderr, "our session showed no correct pixel\n");
            return 1;
        }
        if (i > 0)
            inProcess.push_back(ms);
    }
    PrintRuns("ours in process", inProcess);
    const double ours = Median(inProcess);
    const double oursFresh = MedianFirstPixel(
        "ours as a fresh process", [&] { return std::unique_ptr<TClientRun>(new TOursRun(port)); }, nullptr, runs);
    std::printf("first pixel, ours: %.1f ms from Connect() in process, %.1f ms as a fresh process\n", ours,
                oursFresh);
    for (const TPeer &peer : peers) {
        if (!peer.installed)
            continue;
        const double theirs = MedianFirstPixel(peer.name, peer.make, &display, runs);
        Goal("first pixel", peer.name, ours, theirs, "ms");
        Goal("first pixel (fresh process)", peer.name, oursFresh, theirs, "ms");
    }

    // 2 and 3. CPU under a changing display, then memory.
    TOursRun oursRun(port);
    const TLoad oursLoad = MeasureLoad(oursRun, server, seconds);
    if (oursLoad.cpuPercent < 0) {
        std::fprintf(stderr, "our session could not be measured under load\n");
        return 1;
    }
    for (const TPeer &peer : peers) {
        if (!peer.installed)
            continue;
        std::unique_ptr<TClientRun> run = peer.make();
        const TLoad theirs = MeasureLoad(*run, server, seconds);
        Goal("CPU under load", peer.name, oursLoad.cpuPercent, theirs.cpuPercent, "% of a core");
        Goal("resident memory", peer.name, oursLoad.rssMb, theirs.rssMb, "MB");
    }
    TRdpSession::WaitForAllWorkers(5000);
    return 0;
}
