#include "store/SQLiteTable.h"

#include "store/KeyCheck.h"
#include "store/SQLCypher.h"

#include <sqlite3.h>

#include <cstring>
#include <sys/stat.h>

namespace {

QString EngineMessage(sqlite3 *connection, int code)
{
    // The connection's message describes its last failed call. An error the
    // adapter raises itself (misuse, column out of range) has no such call
    // behind it, so the code's own text is the right one there.
    if (sqlite3_extended_errcode(connection) == code || sqlite3_errcode(connection) == code)
        return QString::fromUtf8(sqlite3_errmsg(connection));
    return QString::fromUtf8(sqlite3_errstr(code));
}

void Check(sqlite3 *connection, int code)
{
    if (code >= 1 && code <= 99)
        throw ESQLException(connection, code);
}

void Bind(sqlite3 *connection, sqlite3_stmt *statement, const TSQLParams &params)
{
    for (size_t i = 0; i < params.size(); ++i) {
        const int position = int(i) + 1;
        int rc;
        if (const auto *number = std::get_if<qint64>(&params[i])) {
            rc = sqlite3_bind_int64(statement, position, *number);
        } else {
            const QByteArray utf8 = std::get<QString>(params[i]).toUtf8();
            // constData() of an empty array is "", so empty text stays text.
            rc = sqlite3_bind_text(statement, position, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        Check(connection, rc);
    }
}

// Prepares the first statement of sql, skipping leading empty statements and
// comments; the rest of the text is ignored. nullptr when the text holds none.
sqlite3_stmt *Prepare(sqlite3 *connection, const QByteArray &sql)
{
    if (!connection)
        throw ESQLException(nullptr, SQLITE_CANTOPEN);
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(connection, sql.constData(), int(sql.size()) + 1, &statement, &tail);
    while (rc == SQLITE_OK && !statement && tail && *tail)
        rc = sqlite3_prepare_v2(connection, tail, -1, &statement, &tail);
    Check(connection, rc);
    return statement;
}

} // namespace

ESQLException::ESQLException(sqlite3 *connection, int code)
    : Exception(connection ? EngineMessage(connection, code)
                           : QStringLiteral("Invalid SQlite3 database handle (%1)").arg(code))
    , Connection(connection)
    , ErrorCode(code)
{}

ESQLException::ESQLException(QString message, int code)
    : Exception(std::move(message))
    , ErrorCode(code)
{}

void InitialiseSQLiteEngine()
{
    // A function-local static runs its constructor once, thread-safely, and
    // its destructor at process exit, after every connection has gone.
    struct Engine
    {
        Engine()
        {
            sqlite3_initialize();
            RegisterCypherVfs();
        }
        ~Engine()
        {
            UnregisterCypherVfs();
            sqlite3_shutdown();
        }
    };
    static Engine engine;
}

// ---------------------------------------------------------------- TSQLiteTable

TSQLiteTable::TSQLiteTable(sqlite3 *connection, const QByteArray &sql, const TSQLParams &params)
    : m_connection(connection)
    , m_stepResult(SQLITE_DONE)
{
    if (sql.isEmpty())
        return;
    m_statement = Prepare(connection, sql);
    if (!m_statement)
        return;
    try {
        Bind(connection, m_statement, params);
        m_columnCount = sqlite3_column_count(m_statement);
        if (m_columnCount > 0)
            Step();
    } catch (...) {
        Close();
        throw;
    }
}

TSQLiteTable::~TSQLiteTable()
{
    Close();
}

void TSQLiteTable::Raise(int code) const
{
    throw ESQLException(m_connection, code);
}

void TSQLiteTable::Step()
{
    if (!m_statement)
        Raise(SQLITE_MISUSE);
    const int rc = sqlite3_step(m_statement);
    m_onRow = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Check(m_connection, rc);
    m_stepResult = rc;
}

bool TSQLiteTable::Eof()
{
    const bool atEnd = m_stepResult == SQLITE_DONE;
    m_stepResult = SQLITE_DONE;
    return atEnd;
}

int TSQLiteTable::Next()
{
    Step();
    return m_stepResult;
}

int TSQLiteTable::FieldIndex(const QByteArray &name) const
{
    if (!m_statement)
        Raise(SQLITE_MISUSE);
    for (int i = 0; i < m_columnCount; ++i) {
        if (qstricmp(sqlite3_column_name(m_statement, i), name.constData()) == 0)
            return i;
    }
    return -1;
}

void TSQLiteTable::CheckIndex(int index) const
{
    if (unsigned(index) >= unsigned(m_columnCount))
        Raise(SQLITE_RANGE);
}

QByteArray TSQLiteTable::FieldAsText(int index) const
{
    CheckIndex(index);
    if (!m_onRow)
        return {};
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, index));
    return text ? QByteArray(text, qsizetype(std::strlen(text))) : QByteArray();
}

QString TSQLiteTable::FieldAsString(int index) const
{
    return QString::fromUtf8(FieldAsText(index));
}

QString TSQLiteTable::FieldAsString(const QByteArray &name) const
{
    return FieldAsString(FieldIndex(name));
}

qint64 TSQLiteTable::FieldAsInt64(int index) const
{
    CheckIndex(index);
    return m_onRow ? sqlite3_column_int64(m_statement, index) : 0;
}

qint64 TSQLiteTable::FieldAsInt64(const QByteArray &name) const
{
    return FieldAsInt64(FieldIndex(name));
}

int TSQLiteTable::FieldAsInteger(int index) const
{
    return int(quint32(FieldAsInt64(index)));
}

int TSQLiteTable::FieldAsInteger(const QByteArray &name) const
{
    return FieldAsInteger(FieldIndex(name));
}

void TSQLiteTable::Close()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_columnCount = 0;
    m_onRow = false;
}

// ------------------------------------------------------------- TSQLiteDatabase

TSQLiteDatabase::TSQLiteDatabase(const QString &fileName, const QByteArray &passPhrase)
    : m_fileName(fileName)
{
    InitialiseSQLiteEngine();
    if (!passPhrase.isEmpty() && !fileName.isEmpty() && fileName != QLatin1String(":memory:"))
        m_keyTable = BuildKeyTable(passPhrase);
    const int rc = OpenConnection();
    if (rc == SQLITE_NOTADB)
        throw ESQLException(QStringLiteral("数据库密码不正确，文件未被修改。"), rc);
    if (rc == SQLITE_CORRUPT)
        throw ESQLException(QStringLiteral("数据库文件已损坏或密码不正确，无法安全打开，文件未被修改。"), rc);
    if (rc == SQLITE_BUSY)
        throw ESQLException(QString::fromUtf8(sqlite3_errstr(rc)), rc);
    if (rc != SQLITE_OK)
        throw ESQLException(nullptr, rc);
}

int TSQLiteDatabase::OpenConnection()
{
    const QByteArray utf8Name = m_fileName.toUtf8();
    const int rc = sqlite3_open_v2(utf8Name.constData(), &m_connection,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, CypherVfsName);
    if (rc != SQLITE_OK) {
        sqlite3_close(m_connection);
        m_connection = nullptr;
        return rc;
    }
    sqlite3_file *mainFile = MainDatabaseFile(m_connection);
    if (!m_keyTable.isEmpty())
        RegisterCypherFile(mainFile, m_keyTable);
    // Before the engine's first read: under a wrong key (or none, on an
    // enciphered file) it would roll a hot journal back through the wrong
    // transform and ruin the file.
    int keyCheck = CheckKeyTable(mainFile);
    // Without a page to judge the key by, a journal beside the file must
    // not be rolled back either: it may be a hot one, and the key wrong.
    if (keyCheck == SQLITE_EMPTY)
        keyCheck = HasJournal() ? SQLITE_CORRUPT : SQLITE_OK;
    if (keyCheck != SQLITE_OK) {
        sqlite3_close(m_connection);
        UnregisterCypherFile(mainFile);
        m_connection = nullptr;
    }
    return keyCheck;
}

bool TSQLiteDatabase::HasJournal() const
{
    const char *name = sqlite3_db_filename(m_connection, "main");
    if (!name || !*name)
        return false;
    struct stat info = {};
    return ::stat((QByteArray(name) + "-journal").constData(), &info) == 0 && info.st_size > 0;
}

void TSQLiteDatabase::Execute(const QByteArray &sql, const TSQLParams &params)
{
    std::lock_guard lock(m_statementLock);
    sqlite3_stmt *statement = Prepare(m_connection, sql);
    if (!statement)
        throw ESQLException(m_connection, SQLITE_MISUSE);
    // Finalizes on every way out, the exception's too.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(statement, sqlite3_finalize);
    Bind(m_connection, statement, params);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        Check(m_connection, rc);
}

std::unique_ptr<TSQLiteTable> TSQLiteDatabase::GetTable(const QString &sql, const TSQLParams &params)
{
    const QByteArray utf8 = sql.toUtf8();
    std::lock_guard lock(m_statementLock);
    return std::make_unique<TSQLiteTable>(m_connection, utf8, params);
}

void TSQLiteDatabase::BeginTransaction()
{
    if (m_inTransaction) {
        Execute("ROLLBACK TRANSACTION;");
        m_inTransaction = false;
    }
    Execute("BEGIN TRANSACTION;");
    m_inTransaction = true;
}

void TSQLiteDatabase::Commit()
{
    if (!m_inTransaction)
        return;
    Execute("COMMIT TRANSACTION;");
    m_inTransaction = false;
}

void TSQLiteDatabase::Rollback()
{
    if (!m_inTransaction)
        return;
    Execute("ROLLBACK TRANSACTION;");
    m_inTransaction = false;
}

void TSQLiteDatabase::Close()
{
    if (!m_connection)
        return;
    sqlite3_file *mainFile = m_keyTable.isEmpty() ? nullptr : MainDatabaseFile(m_connection);
    // close_v2 keeps the connection alive for a cursor that outlives it
    // instead of leaking it.
    sqlite3_close_v2(m_connection);
    if (mainFile)
        UnregisterCypherFile(mainFile);
    m_connection = nullptr;
    m_inTransaction = false;
}

TSQLiteDatabase::~TSQLiteDatabase()
{
    if (!m_connection)
        return;
    try {
        Rollback();
    } catch (const ESQLException &) {
        // The clean-up below must run; a destructor cannot pass the error on.
    }
    while (sqlite3_stmt *statement = sqlite3_next_stmt(m_connection, nullptr)) {
        const int rc = sqlite3_finalize(statement);
        if (rc != SQLITE_OK && rc != SQLITE_ABORT)
            break;
    }
    Close();
}
