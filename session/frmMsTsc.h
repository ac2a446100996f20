#pragma once

#include "session/DockUtils.h"
#include "store/Machines.h"

#include <optional>

class TMsRdpClientEx;

// The stand-alone session window: a top-level window sized from its machine
// record (at least 800 x 600), full screen when the record says so; closes
// itself when the session ends and disconnects when closed while connected.
class TMsTscForm : public TForm
{
    Q_OBJECT

public:
    explicit TMsTscForm(QWidget *owner = nullptr);
    ~TMsTscForm() override;

    void SetMachine(const TMachine &machine);
    void MsTscAxCreate();

    TMsRdpClientEx *MsTscAx() const { return m_client; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
    void FormClose();
    void MsTscAxDisconnected(int discReason);
    void MsTscAxLeaveFullScreenMode();
    void MsTscAxLoginComplete();

    TMsRdpClientEx *m_client = nullptr;
    std::optional<TMachine> m_machine;
    bool m_shown = false;
};
