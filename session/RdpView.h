#pragma once

#include "session/RdpInput.h"
#include "session/RdpSession.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

// Shows a TRdpSession's remote desktop and sends it this widget's keyboard
// and mouse input. Until the first frame it shows the connecting text.
// With smart sizing the desktop is stretched over the widget; without, it
// is drawn 1:1 from the top-left and the rest is filled.
class TRdpView : public QWidget
{
    Q_OBJECT

public:
    explicit TRdpView(TRdpSession *session, QWidget *parent = nullptr);
    ~TRdpView() override;

    TRdpSession *Session() const { return m_session; }

    void SetConnectingText(const QString &text);
    QString ConnectingText() const { return m_connectingText; }
    void SetSmartSizing(bool on);
    bool SmartSizing() const { return m_smartSizing; }
    // True once the session showed its first frame.
    bool HasFrame() const { return m_hasFrame; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void OnFrameUpdated(const QRegion &region);
    void OnCursorChanged(const QImage &image, const QPoint &hotSpot);
    void OnLocalClipboardChanged();
    void OnRemoteClipboardText(const QString &text);
    void SendButton(QMouseEvent *event, bool down);
    void HandleKey(QKeyEvent *event, bool down);
    void ReleaseAllKeys();
    QPoint ToRemote(const QPointF &local) const;
    QRect ToWidget(const QRect &remote) const;

    QPointer<TRdpSession> m_session;
    QString m_connectingText;
    bool m_smartSizing = false;
    bool m_hasFrame = false;
    QSet<quint32> m_pressed;  // scan codes sent down and not yet up
    TRdpWheel m_wheel;
};
