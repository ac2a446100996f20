#include "app/Application.h"
#include "app/SingleInstance.h"
#include "app/frmLogin.h"
#include "session/ErrorBox.h"
#include "store/SQLiteTable.h"
#include "ui/frmMain.h"

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    app.LoadTranslations();

    TSingleInstance instance;
    if (!instance.Claim()) {
        instance.NotifyRunningCopy();
        return 0;
    }

    InitialiseSQLiteEngine();
    try {
        TMainForm mainForm; // hidden until the gate admits the user
        instance.SetMainWindow(&mainForm);
        if (!RunLoginGate())
            return 0;
        mainForm.ShowAtStart();
        return app.exec();
    } catch (const std::exception &error) {
        ShowException(error);
        return 1;
    }
}
