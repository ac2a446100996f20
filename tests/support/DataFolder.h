#pragma once

#include <QFile>
#include <QTemporaryDir>

// A fresh data folder for one test: the program's database, settings file
// and certificate store land in it (TABDESK_DATA_DIR), never in a real
// user's folder. The folder goes with the object.
class TTestDataFolder
{
public:
    TTestDataFolder() { qputenv("TABDESK_DATA_DIR", QFile::encodeName(m_dir.path())); }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
