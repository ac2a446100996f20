// Speed of the store, printed as ratios against a baseline measured in the
// same run:
//   1. the page cipher's XOR (ApplyKeyTable) against memcpy of the same
//      number of bytes, goal: at least 0.8 of memcpy's throughput;
//   2. a store workload through TDataAccess on an enciphered file against the
//      same workload on a plain file, goal: at most 10 % slower.
// A missed goal is reported, never fatal: the exit code is non-zero only when
// the store gave wrong results or could not run.
//
// Usage: bench_store [--quick] [--rounds N] [folder]
//   --quick    1,000 rows instead of 10,000
//   --rounds   store rounds (default 3); the variants alternate their order
//   folder     where the database files go (default: the system temp
//              folder); every insert is its own fsynced transaction, so the
//              folder's file system sets the pace (try /dev/shm to see the
//              cipher's own cost)

#include "store/DataAccess.h"
#include "store/DesUtils.h"
#include "store/Exceptions.h"
#include "store/SQLCypher.h"
#include "store/SQLiteTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray PassPhrase = QByteArrayLiteral("QMT-rWZKPOHaG7Bs");
const QByteArray PasswordKey = QByteArrayLiteral("bench-key");

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Tells the compiler that the memory behind p is read and may have changed,
// so the work that produced it cannot be dropped or merged.
inline void Clobber(const void *p)
{
    asm volatile("" : : "r"(p) : "memory");
}

volatile uint64_t Sink = 0;

void Consume(const uint8_t *buffer, size_t count)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = sum * 31 + buffer[i];
    Sink = Sink + sum;
}

const char *Verdict(bool met)
{
    return met ? "goal met" : "goal missed";
}

// ------------------------------------------------------------ page cipher

struct TCipherResult
{
    double cipherMBs;
    double memcpyMBs;
};

// Best time of one batch of `iterations` calls, over `rounds` batches per
// variant; the two variants alternate so that frequency changes and noise
// hit both alike.
TCipherResult MeasureCipher(size_t count, uint32_t offset, const uint8_t *table)
{
    constexpr size_t Alignment = 64;
    std::vector<uint8_t> storage(3 * count + 3 * Alignment);
    auto align = [](uint8_t *p) {
        return reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(p) + Alignment - 1) & ~(Alignment - 1));
    };
    uint8_t *page = align(storage.data());
    uint8_t *source = align(page + count);
    uint8_t *target = align(source + count);
    for (size_t i = 0; i < count; ++i) {
        page[i] = uint8_t(i * 7 + 1);
        source[i] = uint8_t(i * 13 + 5);
    }

    // The size reaches the calls at run time only: memcpy stays the C
    // library's, as it would be for a size the compiler cannot see.
    volatile size_t runtimeCount = count;
    const size_t n = runtimeCount;

    auto runCipher = [&](size_t iterations) {
        const auto start = Clock::now();
        for (size_t i = 0; i < iterations; ++i) {
            ApplyKeyTable(page, offset, n, table);
            Clobber(page);
        }
        return Clock::now() - start;
    };
    auto runMemcpy = [&](size_t iterations) {
        const auto start = Clock::now();
        for (size_t i = 0; i < iterations; ++i) {
            std::memcpy(target, source, n);
            Clobber(target);
        }
        return Clock::now() - start;
    };

    // Calibrate a batch to about 20 ms of cipher work (after a warm-up).
    size_t iterations = 1000;
    runCipher(iterations);
    runMemcpy(iterations);
    for (;;) {
        const double t = Seconds(runCipher(iterations));
        if (t >= 0.02 || iterations > (size_t(1) << 40))
            break;
        iterations = t <= 0.001 ? iterations * 16 : size_t(double(iterations) * 0.02 / t) + 1;
    }

    constexpr int Rounds = 15; // about 300 ms per variant
    double bestCipher = std::numeric_limits<double>::max();
    double bestMemcpy = std::numeric_limits<double>::max();
    for (int round = 0; round < Rounds; ++round) {
        if (round % 2 == 0) {
            bestCipher = std::min(bestCipher, Seconds(runCipher(iterations)));
            bestMemcpy = std::min(bestMemcpy, Seconds(runMemcpy(iterations)));
        } else {
            bestMemcpy = std::min(bestMemcpy, Seconds(runMemcpy(iterations)));
            bestCipher = std::min(bestCipher, Seconds(runCipher(iterations)));
        }
    }
    Consume(page, count);
    Consume(target, count);

    const double megabytes = double(count) * double(iterations) / 1e6;
    return {megabytes / bestCipher, megabytes / bestMemcpy};
}

void BenchCipher()
{
    const QByteArray keyTable = BuildKeyTable(PassPhrase);
    const auto *table = reinterpret_cast<const uint8_t *>(keyTable.constData());

    std::printf("cpu: %s\n", __builtin_cpu_supports("avx2") ? "AVX2" : "no AVX2");

    // One page, as the cipher sees it on every page read and write.
    const TCipherResult page = MeasureCipher(4096, 8192, table);
    const double pageRatio = page.cipherMBs / page.memcpyMBs;
    std::printf("ApplyKeyTable 4 KiB: %.0f MB/s, memcpy %.0f MB/s, ratio %.2f (goal >= 0.80: %s)\n",
                page.cipherMBs, page.memcpyMBs, pageRatio, Verdict(pageRatio >= 0.8));
    std::fflush(stdout);

    // A long run from an odd start that crosses the table's wrap four times.
    const TCipherResult big = MeasureCipher(65536, 1024, table);
    std::printf("ApplyKeyTable 64 KiB from offset 1024: %.0f MB/s, memcpy %.0f MB/s, ratio %.2f (for information)\n",
                big.cipherMBs, big.memcpyMBs, big.cipherMBs / big.memcpyMBs);
    std::fflush(stdout);
}

// ---------------------------------------------------------- store workload

constexpr int ListCalls = 100;

struct TStoreTimes
{
    double insert = 0;
    double get = 0;
    double list = 0;
    double Total() const { return insert + get + list; }
};

std::vector<TMachine> MakeMachines(int count)
{
    const QString password = DesEncryptToHex(QByteArrayLiteral("Secret#2024"), PasswordKey);
    std::vector<TMachine> machines(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        TMachine &m = machines[size_t(i)];
        m.CateID = 1 + i % 3;
        m.OrderID = i + 3;
        m.MachineName = QStringLiteral("bench-machine-%1").arg(i);
        m.ServerName = i % 2 ? QStringLiteral("10.%1.%2.%3:3390").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255)
                             : QStringLiteral("host-%1.example.lan").arg(i);
        m.UserName = QStringLiteral("user%1").arg(i % 17);
        m.PassWord = password;
        m.Domains = QStringLiteral("EXAMPLE");
        m.ShareDrive = i % 5 == 0;
        m.FullScreen = i % 4 == 0;
    }
    return machines;
}

// The machines' names must not be readable in an enciphered file, and must be
// in a plain one: otherwise the two variants do not measure what they claim.
bool FileShowsNames(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll().contains(QByteArrayLiteral("bench-machine-"));
}

// One run on a fresh file. Returns false (with a message) on a wrong result.
bool RunStore(const QString &fileName, const QByteArray &passPhrase, const std::vector<TMachine> &machines,
              TStoreTimes &times)
{
    const int count = int(machines.size());
    {
        TDataAccess store(fileName, passPhrase, PasswordKey);

        // The ids the inserts will get: the schema's first rows come before.
        int lastId = 0;
        for (const TMachine &m : store.GetMachineList(0))
            lastId = std::max(lastId, m.MachineID);
        const size_t firstRows = store.GetMachineList(0).size();

        auto start = Clock::now();
        for (const TMachine &m : machines)
            store.InsertMachine(m);
        times.insert = Seconds(Clock::now() - start);

        int wrong = 0;
        start = Clock::now();
        for (int i = 0; i < count; ++i) {
            const TMachine m = store.GetMachine(lastId + 1 + i);
            if (m.MachineName != machines[size_t(i)].MachineName || m.PassWord != QLatin1String("Secret#2024"))
                ++wrong;
        }
        times.get = Seconds(Clock::now() - start);

        size_t listed = 0;
        start = Clock::now();
        for (int i = 0; i < ListCalls; ++i)
            listed += store.GetMachineList(0).size();
        times.list = Seconds(Clock::now() - start);

        if (wrong != 0) {
            std::fprintf(stderr, "error: %d of %d machines read back wrong\n", wrong, count);
            return false;
        }
        if (listed != size_t(ListCalls) * (firstRows + size_t(count))) {
            std::fprintf(stderr, "error: the lists held %zu rows, expected %zu\n", listed,
                         size_t(ListCalls) * (firstRows + size_t(count)));
            return false;
        }
    }
    if (FileShowsNames(fileName) == !passPhrase.isEmpty()) {
        std::fprintf(stderr, "error: the %s file %s the machines' names\n", passPhrase.isEmpty() ? "plain" : "enciphered",
                     passPhrase.isEmpty() ? "does not show" : "shows");
        return false;
    }
    QFile::remove(fileName);
    QFile::remove(fileName + QStringLiteral("-journal"));
    return true;
}

void PrintRun(const char *name, int round, const TStoreTimes &t)
{
    std::printf("  round %d %-6s: insert %.3f s, get %.3f s, list %.3f s, total %.3f s\n", round + 1, name, t.insert,
                t.get, t.list, t.Total());
    std::fflush(stdout);
}

bool BenchStore(const QString &folder, int count, int rounds)
{
    InitialiseSQLiteEngine();

    QTemporaryDir dir(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_store-XXXXXX")
                                       : folder + QStringLiteral("/bench_store-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "error: cannot make a temporary folder: %s\n", qPrintable(dir.errorString()));
        return false;
    }
    std::printf("store files in %s\n", qPrintable(dir.path()));

    const std::vector<TMachine> machines = MakeMachines(count);
    TStoreTimes bestPlain{1e300, 1e300, 1e300};
    TStoreTimes bestCipher = bestPlain;
    int run = 0;
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        // plain, cipher | cipher, plain | plain, cipher ...
        for (int k = 0; k < 2; ++k) {
            const bool cipher = (round + k) % 2 == 1;
            const QString fileName = dir.filePath(QStringLiteral("run%1.db").arg(run++));
            TStoreTimes t;
            if (!RunStore(fileName, cipher ? PassPhrase : QByteArray(), machines, t))
                return false;
            PrintRun(cipher ? "cipher" : "plain", round, t);
            TStoreTimes &best = cipher ? bestCipher : bestPlain;
            if (t.Total() < best.Total())
                best = t;
        }
    }
    const double elapsed = Seconds(Clock::now() - start);

    std::printf("store best cipher: insert %.3f s, get %.3f s, list %.3f s\n", bestCipher.insert, bestCipher.get,
                bestCipher.list);
    std::printf("store best plain : insert %.3f s, get %.3f s, list %.3f s\n", bestPlain.insert, bestPlain.get,
                bestPlain.list);
    std::printf("store phase ratios (cipher / plain): insert %.3f, get %.3f, list %.3f\n",
                bestCipher.insert / bestPlain.insert, bestCipher.get / bestPlain.get,
                bestCipher.list / bestPlain.list);
    const double ratio = bestCipher.Total() / bestPlain.Total();
    std::printf("store workload (%d inserts, %d gets, %d lists): cipher %.3f s, plain %.3f s, ratio %.3f "
                "(goal <= 1.10: %s)\n",
                count, count, ListCalls, bestCipher.Total(), bestPlain.Total(), ratio, Verdict(ratio <= 1.10));
    std::printf("store part took %.1f s (%d runs)\n", elapsed, run);
    return true;
}

void Usage()
{
    std::fprintf(stderr, "usage: bench_store [--quick] [--rounds N] [folder]\n");
}

} // namespace

int main(int argc, char **argv)
{
    QString folder;
    int count = 10000;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--quick") {
            count = 1000;
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            if (rounds < 1) {
                Usage();
                return 2;
            }
        } else if (arg.startsWith('-') || !folder.isEmpty()) {
            Usage();
            return 2;
        } else {
            folder = QFile::decodeName(arg);
        }
    }

    try {
        BenchCipher();
        return BenchStore(folder, count, rounds) ? 0 : 1;
    } catch (const Exception &e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.Message()));
    }
    return 1;
}
