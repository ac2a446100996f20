#pragma once

#include <QPointer>

class QWidget;
class TRdpSession;
class TRdpView;

// One connection attempt of a client control: the engine session and the
// view that shows it, made together and let go together. Letting go stops
// the session's reports and hides the view at once, and leaves the deletes
// to the event loop, since an attempt may be let go from inside one of its
// own session's signals.
class TConnectionAttempt
{
public:
    // Both become children of control, so that they go with it at the latest.
    explicit TConnectionAttempt(QWidget *control);
    ~TConnectionAttempt();
    Q_DISABLE_COPY_MOVE(TConnectionAttempt)

    TRdpSession *Session() const;
    TRdpView *View() const;

private:
    QPointer<TRdpSession> m_session;
    QPointer<TRdpView> m_view;
};
