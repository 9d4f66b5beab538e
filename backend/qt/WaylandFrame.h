// The window frame on a Wayland compositor that draws none of its own.
//
// Qt 6.4's own client-side decoration offers minimise and maximise and
// resizes from its edges, whatever the window's flags say, and clips a
// caption as long as ours. The ways out, weighed:
// - a decoration plugin of our own: it needs the private QtWaylandClient
//   headers, which Debian does not ship, and would tie the program to the
//   one Qt build it was compiled against;
// - no decoration at all (QT_WAYLAND_DISABLE_WINDOWDECORATION): no caption,
//   no close button and nothing to move the window by;
// - running through Xwayland: not a native window, and the frame is then
//   whatever the compositor's X11 window manager draws;
// - a frameless window with a frame drawn here with public Qt alone, moved
//   through the system move request. This is the one taken.
// The frame shows the icon, the full caption in the window's font and a
// close button; nothing resizes, minimises or maximises the window. The
// compositor's window menu has no public Qt call, so the frame offers none.
// Where the compositor draws frames (xdg-decoration), Qt asks it to and no
// frame is made here.
#pragma once

#include <QWidget>

class WaylandFrame : public QWidget {
public:
    // Whether a window with a fixed frame must draw it itself: on Wayland,
    // when the compositor offers no server-side decorations. Asked once.
    static bool Needed();
    // The face the window font's text height was measured in: every frame
    // draws its caption in it, at the size of the desktop's font.
    static void UseCaptionFace(const QString& family);

    // Becomes the top-level window with the client inside it, which keeps
    // its own coordinates; a press on the frame never reaches the client.
    explicit WaylandFrame(QWidget& client);
    // Hands the client back first: the client owns the frame, not the reverse.
    ~WaylandFrame() override;

    void SetCloseButton(bool shown);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    static QFont CaptionFace();
    int TitleHeight() const;
    QRect TitleBar() const;
    QRect CloseButton() const;
    void FollowClient();
    void SetCloseDown(bool down);

    QWidget& client_;
    bool closeShown_ = true;
    bool closeHeld_ = false;  // a left press began on the close button
    bool closeDown_ = false;  // ... and the pointer is over it
};
