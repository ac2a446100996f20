#pragma once

#include <QApplication>

// The application object. An exception that an event handler raises stops
// here: it is shown in the general error box and the event counts as
// unhandled; it never unwinds through Qt's event loop.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Qt's own Chinese texts for standard buttons and dialogs.
    void LoadTranslations();
};
