#include "store/SQLCypher.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

// Our file object: the engine sees CypherFile, the unix layer's own file
// object follows it in the same allocation.
struct CypherFile
{
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_vfs *RootVfs = nullptr;

sqlite3_file *Real(sqlite3_file *file)
{
    return reinterpret_cast<CypherFile *>(file)->real;
}

const uint8_t *FindKeyTable(const sqlite3_file *file)
{
    for (const TSQLCypher &entry : SQLCypherList()) {
        if (entry.FileHandle == file)
            return reinterpret_cast<const uint8_t *>(entry.KeyTable.constData());
    }
    return nullptr;
}

// The XOR of one run that does not wrap around the table, over a buffer that
// starts on a 64-byte boundary. Cloned for AVX-512 and AVX2, picked by the
// processor at load time.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void
XorAlignedRun(uint8_t *__restrict buffer, const uint8_t *__restrict table, size_t count)
{
    auto *aligned = static_cast<uint8_t *>(__builtin_assume_aligned(buffer, 64));
    for (size_t i = 0; i < count; ++i)
        aligned[i] ^= table[i];
}

// The engine's page buffers are only 8-byte aligned: a few bytes first bring
// the buffer to a 64-byte boundary, so that the wide stores never straddle
// cache lines (only the table's loads may), which keeps pace with memcpy.
void XorRun(uint8_t *buffer, const uint8_t *table, size_t count)
{
    const size_t head = std::min(size_t(-reinterpret_cast<uintptr_t>(buffer) & 63), count);
    for (size_t i = 0; i < head; ++i)
        buffer[i] ^= table[i];
    // A run shorter than the way to the boundary (a short read) is done: the
    // aligned loop must not even be promised a pointer that is not aligned.
    if (head < count)
        XorAlignedRun(buffer + head, table + head, count - head);
}

// ---- forwarding entries: everything but read and write is the unix layer's.

int CypherClose(sqlite3_file *file)
{
    sqlite3_file *real = Real(file);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int CypherTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int CypherSync(sqlite3_file *f, int flags)
{
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int CypherFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int CypherLock(sqlite3_file *f, int level)
{
    return Real(f)->pMethods->xLock(Real(f), level);
}
int CypherUnlock(sqlite3_file *f, int level)
{
    return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CypherCheckReservedLock(sqlite3_file *f, int *out)
{
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int CypherSectorSize(sqlite3_file *f)
{
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int CypherDeviceCharacteristics(sqlite3_file *f)
{
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int CypherShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int CypherShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void CypherShmBarrier(sqlite3_file *f)
{
    Real(f)->pMethods->xShmBarrier(Real(f));
}
int CypherShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}

int CypherFileControl(sqlite3_file *file, int op, void *arg)
{
    // A memory-mapped page would reach the engine without passing CypherRead,
    // so the files of this layer are never mapped, whatever "PRAGMA mmap_size"
    // asks for.
    if (op == SQLITE_FCNTL_MMAP_SIZE) {
        *static_cast<sqlite3_int64 *>(arg) = 0;
        return SQLITE_OK;
    }
    return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}

int CypherFetch(sqlite3_file *, sqlite3_int64, int, void **page)
{
    *page = nullptr; // no mapping: the engine falls back to CypherRead
    return SQLITE_OK;
}

int CypherUnfetch(sqlite3_file *, sqlite3_int64, void *)
{
    return SQLITE_OK;
}

const sqlite3_io_methods CypherIoMethods = {
    3,
    CypherClose,
    CypherRead,
    CypherWrite,
    CypherTruncate,
    CypherSync,
    CypherFileSize,
    CypherLock,
    CypherUnlock,
    CypherCheckReservedLock,
    CypherFileControl,
    CypherSectorSize,
    CypherDeviceCharacteristics,
    CypherShmMap,
    CypherShmLock,
    CypherShmBarrier,
    CypherShmUnmap,
    CypherFetch,
    CypherUnfetch,
};

int CypherOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *cypherFile = reinterpret_cast<CypherFile *>(file);
    cypherFile->real = reinterpret_cast<sqlite3_file *>(cypherFile + 1);
    const int rc = RootVfs->xOpen(RootVfs, name, cypherFile->real, flags, outFlags);
    // With the real file's methods set the engine will call xClose even on
    // failure, and ours forwards it.
    file->pMethods = cypherFile->real->pMethods ? &CypherIoMethods : nullptr;
    return rc;
}

int CypherDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return RootVfs->xDelete(RootVfs, name, syncDir);
}
int CypherAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return RootVfs->xAccess(RootVfs, name, flags, out);
}
int CypherFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return RootVfs->xFullPathname(RootVfs, name, size, out);
}
void *CypherDlOpen(sqlite3_vfs *, const char *name)
{
    return RootVfs->xDlOpen(RootVfs, name);
}
void CypherDlError(sqlite3_vfs *, int size, char *out)
{
    RootVfs->xDlError(RootVfs, size, out);
}
void (*CypherDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return RootVfs->xDlSym(RootVfs, handle, symbol);
}
void CypherDlClose(sqlite3_vfs *, void *handle)
{
    RootVfs->xDlClose(RootVfs, handle);
}
int CypherRandomness(sqlite3_vfs *, int size, char *out)
{
    return RootVfs->xRandomness(RootVfs, size, out);
}
int CypherSleep(sqlite3_vfs *, int micros)
{
    return RootVfs->xSleep(RootVfs, micros);
}
int CypherCurrentTime(sqlite3_vfs *, double *out)
{
    return RootVfs->xCurrentTime(RootVfs, out);
}
int CypherGetLastError(sqlite3_vfs *, int size, char *out)
{
    return RootVfs->xGetLastError(RootVfs, size, out);
}
int CypherCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return RootVfs->xCurrentTimeInt64(RootVfs, out);
}

sqlite3_vfs CypherVfs = {};

} // namespace

const char *const CypherVfsName = "tabdesk-cypher";

std::vector<TSQLCypher> &SQLCypherList()
{
    static std::vector<TSQLCypher> list;
    return list;
}

QByteArray BuildKeyTable(const QByteArray &passPhrase)
{
    QByteArray table(KeyTableSize, Qt::Uninitialized);
    const auto *p = reinterpret_cast<const uint8_t *>(passPhrase.constData());
    const uint32_t length = uint32_t(passPhrase.size());
    uint32_t state = uint32_t(p[0]) * (length - 1) + KeyTableSeed;
    for (uint32_t i = 0; i < uint32_t(KeyTableSize); ++i) {
        table[i] = char(p[i % length] ^ uint8_t(state));
        state = state * KeyTableMultiplier + i;
    }
    return table;
}

void ApplyKeyTable(uint8_t *buffer, uint32_t offset, size_t count, const uint8_t *table)
{
    size_t position = offset % KeyTableSize;
    while (count > 0) {
        const size_t run = std::min(size_t(KeyTableSize) - position, count);
        XorRun(buffer, table + position, run);
        buffer += run;
        count -= run;
        position = 0;
    }
}

int CypherRead(sqlite3_file *file, void *buffer, int amount, long long offset)
{
    sqlite3_file *real = Real(file);
    const int rc = real->pMethods->xRead(real, buffer, amount, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return SQLITE_IOERR_READ;
    const uint8_t *table = offset >= FirstCipheredOffset ? FindKeyTable(file) : nullptr;
    if (!table)
        return rc;
    sqlite3_int64 bytesRead = amount;
    if (rc == SQLITE_IOERR_SHORT_READ) {
        // The unix layer has zero-filled the tail; only the bytes that came
        // from the file are deciphered.
        sqlite3_int64 size = 0;
        if (real->pMethods->xFileSize(real, &size) != SQLITE_OK)
            return SQLITE_IOERR_READ;
        bytesRead = std::clamp<sqlite3_int64>(size - offset, 0, amount);
    }
    ApplyKeyTable(static_cast<uint8_t *>(buffer), uint32_t(offset), size_t(bytesRead), table);
    return rc;
}

int CypherWrite(sqlite3_file *file, const void *buffer, int amount, long long offset)
{
    sqlite3_file *real = Real(file);
    const uint8_t *table = offset >= FirstCipheredOffset ? FindKeyTable(file) : nullptr;
    if (!table)
        return real->pMethods->xWrite(real, buffer, amount, offset) == SQLITE_OK ? SQLITE_OK : SQLITE_FULL;
    // Enciphered in place and restored afterwards: no copy of the page. The
    // engine's page buffers are its own writable memory.
    auto *bytes = static_cast<uint8_t *>(const_cast<void *>(buffer));
    ApplyKeyTable(bytes, uint32_t(offset), size_t(amount), table);
    const int rc = real->pMethods->xWrite(real, bytes, amount, offset);
    ApplyKeyTable(bytes, uint32_t(offset), size_t(amount), table);
    return rc == SQLITE_OK ? SQLITE_OK : SQLITE_FULL;
}

void RegisterCypherVfs()
{
    RootVfs = sqlite3_vfs_find("unix");
    CypherVfs = *RootVfs;
    CypherVfs.szOsFile = int(sizeof(CypherFile)) + RootVfs->szOsFile;
    CypherVfs.pNext = nullptr;
    CypherVfs.zName = CypherVfsName;
    CypherVfs.pAppData = nullptr;
    CypherVfs.iVersion = 2;
    CypherVfs.xOpen = CypherOpen;
    CypherVfs.xDelete = CypherDelete;
    CypherVfs.xAccess = CypherAccess;
    CypherVfs.xFullPathname = CypherFullPathname;
    CypherVfs.xDlOpen = CypherDlOpen;
    CypherVfs.xDlError = CypherDlError;
    CypherVfs.xDlSym = CypherDlSym;
    CypherVfs.xDlClose = CypherDlClose;
    CypherVfs.xRandomness = CypherRandomness;
    CypherVfs.xSleep = CypherSleep;
    CypherVfs.xCurrentTime = CypherCurrentTime;
    CypherVfs.xGetLastError = CypherGetLastError;
    CypherVfs.xCurrentTimeInt64 = CypherCurrentTimeInt64;
    CypherVfs.xSetSystemCall = nullptr;
    CypherVfs.xGetSystemCall = nullptr;
    CypherVfs.xNextSystemCall = nullptr;
    sqlite3_vfs_register(&CypherVfs, 0);
}

void UnregisterCypherVfs()
{
    sqlite3_vfs_unregister(&CypherVfs);
}

sqlite3_file *MainDatabaseFile(sqlite3 *connection)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK)
        return nullptr;
    return file;
}

void RegisterCypherFile(const sqlite3_file *file, const QByteArray &keyTable)
{
    if (!file || FindKeyTable(file))
        return;
    SQLCypherList().push_back({file, keyTable});
}

void UnregisterCypherFile(const sqlite3_file *file)
{
    auto &list = SQLCypherList();
    const auto it =
        std::find_if(list.begin(), list.end(), [file](const TSQLCypher &entry) { return entry.FileHandle == file; });
    if (it != list.end())
        list.erase(it);
}
