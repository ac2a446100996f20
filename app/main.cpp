#include "store/DataAccess.h"
#include "store/SQLiteTable.h"
#include "store/StoreSettings.h"

#include <QCoreApplication>
#include <QTextStream>

// For now the program opens (or creates) its connection store and lists what
// it holds; the windows come on top of this.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    InitialiseSQLiteEngine();
    QTextStream out(stdout);
    try {
        TDataAccess store;
        out << QStringLiteral("数据库：") << StoreSettings::DatabaseFileName() << Qt::endl;
        for (const TCategory &category : store.GetCategoryList()) {
            out << QStringLiteral("[%1]").arg(category.name) << Qt::endl;
            for (const TMachine &machine : store.GetMachineList(category.cateid))
                out << QStringLiteral("  %1 (%2)").arg(machine.MachineName, machine.ServerName) << Qt::endl;
        }
    } catch (const Exception &error) {
        QTextStream(stderr) << error.Message() << Qt::endl;
        return 1;
    }
    return 0;
}
