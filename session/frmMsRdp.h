#pragma once

#include "session/DockUtils.h"

class TMsRdpClientEx;

// The docked session window: lives in a tab page, loads its machine by its
// tag when first shown, connects, and closes its tab when the session ends.
class TMsRdpForm : public TForm
{
    Q_OBJECT

public:
    explicit TMsRdpForm(QWidget *owner);
    ~TMsRdpForm() override;

    void CreateMsRdpClient();

    TMsRdpClientEx *RDPClient() const { return m_client; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void RDPClientDisconnected(int discReason);
    void RDPClientLeaveFullScreenMode();
    void RDPClientLoginComplete();

    TMsRdpClientEx *m_client = nullptr;
    bool m_shown = false;
    bool m_closing = false;
};
