// Speed of the store, printed as ratios against a baseline measured in the
// same run:
//   1. the page cipher's XOR (ApplyKeyTable) on a 4 KiB page against memcpy
//      of the same page, goal: at least 0.8 of memcpy's throughput;
//   2. a store workload through TDataAccess on an enciphered file against the
//      same workload on a plain file, goal: at most 10 % slower.
// A missed goal is reported, never fatal: the exit code is non-zero only when
// the store gave wrong results or could not run.
//
// Usage: bench_store [--quick] [--rounds N] [folder]
//   --quick    the result checks in a few seconds (ctest -L bench runs it):
//              100 rows instead of 10,000, one round unless --rounds says
//              otherwise, short cipher samples
//   --rounds   store rounds (default 3); within a round both variants run
//              side by side, taking turns every 50 rows
//   folder     where the database files go (default: the system temp
//              folder); every insert is its own fsynced transaction, so the
//              folder's file system sets the pace (try /dev/shm to see the
//              cipher's own cost)

#include "store/DataAccess.h"
#include "store/DesUtils.h"
#include "store/SQLCypher.h"
#include "store/SQLiteTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray PassPhrase = QByteArrayLiteral("QMT-rWZKPOHaG7Bs");
const QByteArray PasswordKey = QByteArrayLiteral("bench-key");

constexpr int PageSize = 4096; // the engine's default, which the store keeps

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

// ------------------------------------------------- engine page alignment

// The XOR's speed depends on where the page lies: a vector access that
// straddles a cache line costs more. The engine's page cache decides that
// (by default pages are 8-byte aligned and seldom 32), so the benchmark asks
// it: a probe file layer over the unix one counts the address (mod 32) of
// every page-sized read and write of a main database file, on a small
// database in this process, under whatever configuration the store gave the
// engine. The shares of the unaligned classes vary with the heap's history
// (they cost the same); the share of 32-byte-aligned pages is what matters.

using TAlignmentCounts = std::array<uint64_t, 32>;

TAlignmentCounts ProbeCounts{};
sqlite3_vfs *ProbeRoot = nullptr;
sqlite3_vfs ProbeVfs{};
sqlite3_io_methods ProbeMethods{};
const sqlite3_io_methods *ProbeOriginal = nullptr;

void CountPage(const void *buffer, int amount)
{
    if (amount == PageSize)
        ++ProbeCounts[reinterpret_cast<uintptr_t>(buffer) % 32];
}

int ProbeRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    CountPage(buffer, amount);
    return ProbeOriginal->xRead(file, buffer, amount, offset);
}

int ProbeWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    CountPage(buffer, amount);
    return ProbeOriginal->xWrite(file, buffer, amount, offset);
}

// The unix file object is used as it is; only its method table is swapped
// for a copy whose read and write entries count first.
int ProbeOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    const int rc = ProbeRoot->xOpen(ProbeRoot, name, file, flags, outFlags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && file->pMethods) {
        if (!ProbeOriginal) {
            ProbeOriginal = file->pMethods;
            ProbeMethods = *ProbeOriginal;
            ProbeMethods.xRead = ProbeRead;
            ProbeMethods.xWrite = ProbeWrite;
        }
        if (file->pMethods == ProbeOriginal)
            file->pMethods = &ProbeMethods;
    }
    return rc;
}

bool Exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "probe: %s\n", sqlite3_errmsg(db));
    return false;
}

// Writes and reads back about 300 pages. An empty result when the probe could
// not run.
TAlignmentCounts ProbePageAlignment(const QString &folder)
{
    ProbeCounts = {};
    ProbeRoot = sqlite3_vfs_find("unix");
    if (!ProbeRoot)
        return ProbeCounts;
    ProbeVfs = *ProbeRoot;
    ProbeVfs.pNext = nullptr;
    ProbeVfs.zName = "tabdesk-bench-probe";
    ProbeVfs.xOpen = ProbeOpen;
    sqlite3_vfs_register(&ProbeVfs, 0);

    const QByteArray fileName = QFile::encodeName(folder + QStringLiteral("/probe.db"));
    bool ok = true;
    for (int pass = 0; pass < 2 && ok; ++pass) {
        sqlite3 *db = nullptr;
        ok = sqlite3_open_v2(fileName.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, ProbeVfs.zName)
             == SQLITE_OK;
        ok = ok && Exec(db, "PRAGMA mmap_size=0; PRAGMA synchronous=OFF;");
        if (pass == 0) {
            ok = ok
                 && Exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                             "BEGIN;"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                             "INSERT INTO t (v) SELECT printf('%.300c', 'x') FROM n;"
                             "COMMIT;");
        } else {
            ok = ok && Exec(db, "SELECT count(*), sum(length(v)) FROM t;");
        }
        sqlite3_close(db);
    }
    sqlite3_vfs_unregister(&ProbeVfs);
    QFile::remove(QFile::decodeName(fileName));
    if (!ok)
        ProbeCounts = {};
    return ProbeCounts;
}

// ------------------------------------------------------------ page cipher

struct TCipherResult
{
    double cipherSeconds; // best time of one call
    double memcpySeconds;
};

double MBs(size_t bytes, double seconds)
{
    return double(bytes) / seconds / 1e6;
}

// One call of ApplyKeyTable on `count` bytes at file offset `offset`, against
// memcpy of the same bytes into a buffer of the same alignment. The buffer
// starts `misalignment` bytes past a 64-byte boundary. The table is a copy at
// a 64-byte boundary (the store's lies wherever its allocation falls) and
// every buffer sits at a fixed distance from it, so that runs compare. Each
// variant runs in many short batches (about 2 ms, less than a scheduler time
// slice, so that some run undisturbed on a busy machine), alternating with
// the other so that frequency changes and noise hit both alike; the best
// batch counts. batches: how many of each (150 take about 300 ms a variant).
TCipherResult MeasureCipher(const QByteArray &keyTable, size_t count, uint32_t offset, size_t misalignment, int batches)
{
    constexpr size_t Gap = 4096 + 1024; // keeps the buffers off each other's 4 KiB aliases
    const size_t poolSize = size_t(KeyTableSize) + 2 * (Gap + count + 64);
    const std::unique_ptr<uint8_t, void (*)(void *)> pool(static_cast<uint8_t *>(std::aligned_alloc(4096, poolSize)),
                                                          std::free);
    if (!pool)
        throw std::bad_alloc();
    uint8_t *table = pool.get();
    uint8_t *page = table + KeyTableSize + Gap + misalignment;
    uint8_t *target = (page - misalignment) + ((count + Gap + 63) & ~size_t(63)) + misalignment;
    std::copy(keyTable.cbegin(), keyTable.cend(), reinterpret_cast<char *>(table));
    for (size_t i = 0; i < count; ++i)
        page[i] = uint8_t(i * 7 + 1);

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
        return Seconds(Clock::now() - start);
    };
    auto runMemcpy = [&](size_t iterations) {
        const auto start = Clock::now();
        for (size_t i = 0; i < iterations; ++i) {
            std::memcpy(target, page, n);
            Clobber(target);
        }
        return Seconds(Clock::now() - start);
    };

    // Warm up, then size a batch to about 2 ms of cipher work.
    size_t iterations = 1000;
    runCipher(iterations);
    runMemcpy(iterations);
    for (;;) {
        const double t = runCipher(iterations);
        if (t >= 0.002 || iterations > (size_t(1) << 40))
            break;
        iterations = t <= 0.0002 ? iterations * 16 : size_t(double(iterations) * 0.002 / t) + 1;
    }

    double bestCipher = std::numeric_limits<double>::max();
    double bestMemcpy = std::numeric_limits<double>::max();
    for (int batch = 0; batch < batches; ++batch) {
        if (batch % 2 == 0) {
            bestCipher = std::min(bestCipher, runCipher(iterations));
            bestMemcpy = std::min(bestMemcpy, runMemcpy(iterations));
        } else {
            bestMemcpy = std::min(bestMemcpy, runMemcpy(iterations));
            bestCipher = std::min(bestCipher, runCipher(iterations));
        }
    }
    Consume(page, count);
    Consume(target, count);
    return {bestCipher / double(iterations), bestMemcpy / double(iterations)};
}

void PrintCipherLine(const char *what, size_t bytes, const TCipherResult &r, const char *note)
{
    std::printf("ApplyKeyTable %s: %.0f MB/s, memcpy %.0f MB/s, ratio %.2f (%s)\n", what, MBs(bytes, r.cipherSeconds),
                MBs(bytes, r.memcpySeconds), r.memcpySeconds / r.cipherSeconds, note);
    std::fflush(stdout);
}

void BenchCipher(const TAlignmentCounts &engineCounts, int batches)
{
    std::printf("cpu: AVX2 %s, AVX-512BW %s\n", __builtin_cpu_supports("avx2") ? "yes" : "no",
                __builtin_cpu_supports("avx512bw") ? "yes" : "no");

    // Which page addresses the cipher gets; equal shares of the 8-byte
    // alignments when the probe saw nothing.
    TAlignmentCounts counts = engineCounts;
    uint64_t total = 0;
    for (uint64_t c : counts)
        total += c;
    if (total == 0) {
        std::printf("engine pages: probe saw no page, taking 32n+0/8/16/24 alike\n");
        for (size_t a = 0; a < 32; a += 8)
            counts[a] = 1;
        total = 4;
    } else {
        std::printf("engine pages (%llu page reads and writes):", static_cast<unsigned long long>(total));
        for (size_t a = 0; a < 32; ++a) {
            if (counts[a] != 0)
                std::printf(" 32n+%zu %.0f%%", a, 100.0 * double(counts[a]) / double(total));
        }
        std::printf("\n");
    }

    // One page at each alignment seen, and at each 8-byte alignment for
    // comparison; the goal is on the engine's own mix.
    const QByteArray keyTable = BuildKeyTable(PassPhrase);
    TCipherResult mix{0, 0};
    for (size_t a = 0; a < 32; ++a) {
        if (counts[a] == 0 && a % 8 != 0)
            continue;
        const TCipherResult r = MeasureCipher(keyTable, PageSize, 2 * PageSize, a, batches);
        char what[64];
        std::snprintf(what, sizeof what, "4 KiB, page at 32n+%zu", a);
        PrintCipherLine(what, PageSize, r, "for information");
        const double share = double(counts[a]) / double(total);
        mix.cipherSeconds += share * r.cipherSeconds;
        mix.memcpySeconds += share * r.memcpySeconds;
    }
    const double ratio = mix.memcpySeconds / mix.cipherSeconds;
    char note[64];
    std::snprintf(note, sizeof note, "goal >= 0.80: %s", Verdict(ratio >= 0.8));
    PrintCipherLine("4 KiB, engine's page mix", PageSize, mix, note);

    // A long run from an odd start that crosses the table's wrap four times.
    PrintCipherLine("64 KiB from offset 1024", 65536, MeasureCipher(keyTable, 65536, 1024, 0, batches),
                    "for information");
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

// One variant of the store workload: its own fresh file and connection.
struct TStoreVariant
{
    const char *name;
    QByteArray passPhrase;
    QString fileName;
    std::unique_ptr<TDataAccess> store;
    TStoreTimes times;
    int lastId = 0; // the schema's first rows come before the inserted ones
    size_t firstRows = 0;
    size_t wrong = 0;
    size_t listed = 0;
};

template <typename F>
double Timed(F &&work)
{
    const auto start = Clock::now();
    work();
    return Seconds(Clock::now() - start);
}

// One round: both variants side by side, in turns of a few rows (or one
// list), so that whatever else the machine and its disk do in the meantime
// falls on both alike; which variant goes first changes from turn to turn.
// Opening the files (with their schema) is not timed. False, with a message, on a wrong
// result.
bool RunRound(const QTemporaryDir &dir, int round, const std::vector<TMachine> &machines, TStoreVariant (&v)[2])
{
    constexpr size_t Turn = 50;
    const size_t count = machines.size();
    for (TStoreVariant &variant : v) {
        variant.fileName = dir.filePath(QStringLiteral("round%1-%2.db").arg(round).arg(QLatin1String(variant.name)));
        variant.store = std::make_unique<TDataAccess>(variant.fileName, variant.passPhrase, PasswordKey);
        variant.times = {};
        variant.wrong = 0;
        variant.listed = 0;
        const std::vector<TMachine> firstRows = variant.store->GetMachineList(0);
        variant.firstRows = firstRows.size();
        variant.lastId = 0;
        for (const TMachine &m : firstRows)
            variant.lastId = std::max(variant.lastId, m.MachineID);
    }

    for (size_t from = 0, turn = 0; from < count; from += Turn, ++turn) {
        const size_t to = std::min(count, from + Turn);
        for (size_t k = 0; k < 2; ++k) {
            TStoreVariant &variant = v[(k + turn + size_t(round)) % 2];
            variant.times.insert += Timed([&] {
                for (size_t i = from; i < to; ++i)
                    variant.store->InsertMachine(machines[i]);
            });
        }
    }
    for (size_t from = 0, turn = 0; from < count; from += Turn, ++turn) {
        const size_t to = std::min(count, from + Turn);
        for (size_t k = 0; k < 2; ++k) {
            TStoreVariant &variant = v[(k + turn + size_t(round)) % 2];
            variant.times.get += Timed([&] {
                for (size_t i = from; i < to; ++i) {
                    const TMachine m = variant.store->GetMachine(variant.lastId + 1 + int(i));
                    if (m.MachineName != machines[i].MachineName || m.PassWord != QLatin1String("Secret#2024"))
                        ++variant.wrong;
                }
            });
        }
    }
    for (int call = 0; call < ListCalls; ++call) {
        for (size_t k = 0; k < 2; ++k) {
            TStoreVariant &variant = v[(k + size_t(call) + size_t(round)) % 2];
            variant.times.list += Timed([&] { variant.listed += variant.store->GetMachineList(0).size(); });
        }
    }

    bool ok = true;
    for (TStoreVariant &variant : v) {
        variant.store.reset();
        if (variant.wrong != 0) {
            std::fprintf(stderr, "error: %s: %zu of %zu machines read back wrong\n", variant.name, variant.wrong,
                         count);
            ok = false;
        }
        const size_t expected = size_t(ListCalls) * (variant.firstRows + count);
        if (variant.listed != expected) {
            std::fprintf(stderr, "error: %s: the lists held %zu rows, expected %zu\n", variant.name, variant.listed,
                         expected);
            ok = false;
        }
        const bool enciphered = !variant.passPhrase.isEmpty();
        if (FileShowsNames(variant.fileName) == enciphered) {
            std::fprintf(stderr, "error: the %s file %s the machines' names\n", variant.name,
                         enciphered ? "shows" : "does not show");
            ok = false;
        }
        QFile::remove(variant.fileName);
        QFile::remove(variant.fileName + QStringLiteral("-journal"));
    }
    return ok;
}

void PrintPhases(const char *what, const TStoreTimes &t)
{
    std::printf("%s: insert %.3f s, get %.3f s, list %.3f s, total %.3f s\n", what, t.insert, t.get, t.list, t.Total());
}

bool BenchStore(const QTemporaryDir &dir, int count, int rounds)
{
    const std::vector<TMachine> machines = MakeMachines(count);
    TStoreVariant v[2] = {{"plain", QByteArray(), {}, {}, {}}, {"cipher", PassPhrase, {}, {}, {}}};

    // Untimed: the first round of a process pays for faulting in code. And a
    // list's vector grows past the C library's initial mmap threshold: until
    // a block that large has been freed once (which raises the threshold),
    // every list maps and unmaps fresh pages, which made the first timed
    // round twice as slow to list. The vector may reach twice the row count.
    // A tenth of the rows at most, so that it stays small beside a quick run.
    {
        const std::vector<TMachine> few(machines.begin(), machines.begin() + std::min(count / 10, 100));
        if (!RunRound(dir, 0, few, v))
            return false;
        std::vector<TMachine> list;
        list.reserve(2 * machines.size() + 16);
        Clobber(list.data());
    }

    // Per variant: the round with the best total, and each phase's best over
    // all rounds (steadier for the phase ratios when the disk is noisy).
    const TStoreTimes none{1e300, 1e300, 1e300};
    TStoreTimes best[2] = {none, none};
    TStoreTimes phase[2] = {none, none};
    const auto start = Clock::now();
    for (int round = 1; round <= rounds; ++round) {
        if (!RunRound(dir, round, machines, v))
            return false;
        for (int k = 0; k < 2; ++k) {
            const TStoreTimes &t = v[k].times;
            char what[64];
            std::snprintf(what, sizeof what, "  round %d %-6s", round, v[k].name);
            PrintPhases(what, t);
            if (t.Total() < best[k].Total())
                best[k] = t;
            phase[k].insert = std::min(phase[k].insert, t.insert);
            phase[k].get = std::min(phase[k].get, t.get);
            phase[k].list = std::min(phase[k].list, t.list);
        }
        std::printf("  round %d ratio %.3f\n", round, v[1].times.Total() / v[0].times.Total());
        std::fflush(stdout);
    }
    const double elapsed = Seconds(Clock::now() - start);

    const TStoreTimes &plain = best[0];
    const TStoreTimes &cipher = best[1];
    PrintPhases("store best cipher", cipher);
    PrintPhases("store best plain ", plain);
    std::printf("store phase ratios (cipher / plain, each phase's best): insert %.3f, get %.3f, list %.3f\n",
                phase[1].insert / phase[0].insert, phase[1].get / phase[0].get, phase[1].list / phase[0].list);
    const double ratio = cipher.Total() / plain.Total();
    std::printf("store workload (%d inserts, %d gets, %d lists): cipher %.3f s, plain %.3f s, ratio %.3f "
                "(goal <= 1.10: %s)\n",
                count, count, ListCalls, cipher.Total(), plain.Total(), ratio, Verdict(ratio <= 1.10));
    std::printf("store rounds took %.1f s\n", elapsed);
    return true;
}

void Usage()
{
    std::fprintf(stderr, "usage: bench_store [--quick] [--rounds N] [folder]\n");
}

} // namespace

int main(int argc, char **argv)
{
    QString folder = QDir::tempPath();
    bool folderGiven = false;
    bool quick = false;
    int rounds = 0; // not given
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--quick") {
            quick = true;
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            if (rounds < 1) {
                Usage();
                return 2;
            }
        } else if (arg.startsWith('-') || folderGiven) {
            Usage();
            return 2;
        } else {
            folder = QFile::decodeName(arg);
            folderGiven = true;
        }
    }

    const int count = quick ? 100 : 10000;
    if (rounds == 0)
        rounds = quick ? 1 : 3;

    const auto start = Clock::now();
    try {
        InitialiseSQLiteEngine();
        const QTemporaryDir dir(folder + QStringLiteral("/bench_store-XXXXXX"));
        if (!dir.isValid()) {
            std::fprintf(stderr, "error: cannot make a temporary folder in %s: %s\n", qPrintable(folder),
                         qPrintable(dir.errorString()));
            return 1;
        }
        std::printf("files in %s\n", qPrintable(dir.path()));
        std::fflush(stdout);

        BenchCipher(ProbePageAlignment(dir.path()), quick ? 15 : 150);
        if (!BenchStore(dir, count, rounds))
            return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::printf("total %.1f s\n", Seconds(Clock::now() - start));
    return 0;
}
