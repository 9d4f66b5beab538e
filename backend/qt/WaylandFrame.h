// The window frame on a Wayland compositor that draws none of its own.
//
// Qt's own client-side decoration offers minimise and maximise and resizes
// from its edges, whatever the window's flags say, and clips a caption as
// long as ours (QtWorkarounds.h, 8). The ways out, weighed:
// - a decoration plugin of our own: its interface is in QtWaylandClient's
//   private headers, which Debian does not ship (qt6-wayland-dev holds only
//   the public ones), so it cannot be built here at all;
// - no decoration at all (QT_WAYLAND_DISABLE_WINDOWDECORATION): no caption,
//   no close button and nothing to move the window by;
// - running through Xwayland: not a native window, and the frame is then
//   whatever the compositor's X11 window manager draws;
// - a frameless window with a frame drawn here, moved through the system
//   move request: public Qt, but for the button state after a move that Qt
//   6.4's plugin gets wrong (QtWorkarounds.h, 7). This is the one taken.
// The frame shows the icon, the full caption in the desktop's font and a
// close button; nothing resizes, minimises or maximises the window. Where
// the caption does not fit the fixed width at the desktop's size it is drawn
// smaller, down to a floor, and elided only there; its size is capped, and
// with it the title bar's height. In a right-to-left locale the frame
// mirrors (close at the left, the icon at the right), as GTK's do; the
// client inside keeps its order. To a screen reader the frame is the
// window, named with the caption, holding the client's buttons and its own
// close button (Accessibility.cpp). The compositor's window menu has no
// public Qt call, so the frame offers none. Where the compositor draws
// frames (xdg-decoration), Qt asks it to and no frame is made here.
#pragma once

#include <QFont>
#include <QWidget>

class WaylandFrame : public QWidget {
    Q_OBJECT
public:
    // Becomes the top-level window with the client inside it, which keeps
    // its own coordinates; a press on the frame never reaches the client.
    // The caption is drawn in captionFamily (the face the window font was
    // measured in; empty: the desktop's), at the size of the desktop's font.
    explicit WaylandFrame(QWidget& client, const QString& captionFamily = {});
    // Hands the client back first: the client owns the frame, not the reverse.
    ~WaylandFrame() override;

    void SetCloseButton(bool shown);

    // For the frame's accessible interface: the client, the close button in
    // frame coordinates (empty when the frame has none), and its press.
    QWidget& Client() const { return client_; }
    QRect CloseButton() const;
    void PressCloseButton();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Asks the compositor to move the window; whether it took the request.
    virtual bool StartSystemMove();

private:
    // The parts of the title bar, mirrored in a right-to-left locale.
    struct TitleLayout {
        QRect bar, icon, caption, close;
    };
    TitleLayout LayoutTitle(int titleHeight) const;
    QRect TitleBar() const { return layout_.bar; }
    QFont CaptionFace() const;
    QFont CaptionBaseFont() const;
    void FitCaption();
    void FollowClient();
    void SetCloseDown(bool down);
    void EndPressForMove(const QMouseEvent& press);
    bool CorrectStaleLeft(QEvent* event);

    QWidget& client_;
    const QString captionFamily_;
    const bool mirrored_;
    bool closeShown_ = true;
    bool closeHeld_ = false;  // a left press began on the close button
    bool closeDown_ = false;  // ... and the pointer is over it
    bool staleLeft_ = false;  // a move took the left release that Qt's plugin waits for
    QFont captionFont_;       // the desktop's font at the size the caption fits in
    QString shownCaption_;    // the caption as drawn: elided only below the smallest size
    TitleLayout layout_;
};
