#pragma once

#include <QByteArray>
#include <QString>

// Where the program keeps its files, and the two secrets of the store.
//
// Environment variables (all optional):
//   TABDESK_DATA_DIR        folder for "tabdesk.db" and the settings file
//   TABDESK_DB_PASSPHRASE   pass phrase of the database file's page cipher
//   TABDESK_PASSWORD_KEY    key of the stored machine-password cipher
// The secrets must stay the same for every run on the same file. They are
// never logged or shown.
namespace StoreSettings {

// The running executable's full path.
QString ExecutablePath();

// The executable's folder when it is writable; otherwise, and always for a
// copy installed under /usr or /opt, $XDG_DATA_HOME/tabdesk (default
// ~/.local/share/tabdesk), created on demand.
// TABDESK_DATA_DIR, when set, wins over both.
QString DataFolder();

// DataFolder() + "tabdesk.db".
QString DatabaseFileName();

QByteArray DatabasePassPhrase();
QByteArray PasswordCipherKey();

} // namespace StoreSettings
