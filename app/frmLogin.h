#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class TDataAccess;

// The administrator login: account and password, three attempts.
class TLoginForm : public QDialog
{
    Q_OBJECT

public:
    // store checks the credentials; it outlives the dialog.
    explicit TLoginForm(TDataAccess &store, QWidget *parent = nullptr);

    int AttemptCount = 0;

    QComboBox *Username;
    QLineEdit *Password;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

private:
    void FormCreate();
    void OKBtnClick();
    void CancelBtnClick();

    TDataAccess &m_store;
};

// Admits the user: true at once when administrator login is off, otherwise
// when the login dialog accepts the account. The gate's own connection to the
// store is closed on every way out; an error opening it goes to the caller.
bool RunLoginGate();
