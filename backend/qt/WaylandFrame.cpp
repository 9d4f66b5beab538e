#include "backend/qt/WaylandFrame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <QtGui/private/qguiapplication_p.h>

#include "backend/qt/QtWorkarounds.h"

#include <algorithm>

namespace {

constexpr int kBorder = 1;
constexpr int kIconSize = 16;
constexpr int kPadding = 4;
// The caption's pixel sizes: not below 10 (7.5 points at 96 dpi), where it
// still reads, and not above 16 (12 points), which bounds the title bar.
constexpr int kMinCaptionPixels = 10;
constexpr int kMaxCaptionPixels = 16;

// By the language the user reads, as GTK and GNOME mirror their frames. Qt's
// layout direction follows the installed translations by design (one that
// translates QT_LAYOUT_DIRECTION as "RTL" turns it; without one it stays left
// to right under ar_EG.UTF-8), and the program installs none, so the locale
// decides: LC_ALL, LC_MESSAGES, then LANG.
bool MirroredByLocale() { return QLocale::system().textDirection() == Qt::RightToLeft; }

// Qt's private record of the mouse buttons, which only the correction after a
// system move writes (QtWorkarounds.h, 7).
void ForgetPressBeforeDoubleClick() {
    if constexpr (qt_workarounds::kEndPressAtSystemMove)
        QGuiApplicationPrivate::mousePressButton = Qt::NoButton;
}

void SetButtonsQtHolds(Qt::MouseButtons buttons) {
    if constexpr (qt_workarounds::kEndPressAtSystemMove) QGuiApplicationPrivate::mouse_buttons = buttons;
}

}  // namespace

// Only the family is set: the size and everything else still follow the
// desktop's font.
QFont WaylandFrame::CaptionFace() const {
    QFont face;
    if (!captionFamily_.isEmpty()) face.setFamilies({captionFamily_});
    return face;
}

WaylandFrame::WaylandFrame(QWidget& client, const QString& captionFamily)
    : client_(client), captionFamily_(captionFamily), mirrored_(MirroredByLocale()) {
    setFont(CaptionFace());
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the frame paints every pixel the client leaves
    setWindowTitle(client.windowTitle());
    setWindowIcon(client.windowIcon());
    client.setParent(this);  // a child from now on, no window of its own
    client.installEventFilter(this);
    FollowClient();
}

WaylandFrame::~WaylandFrame() {
    client_.removeEventFilter(this);
    client_.setParent(nullptr);
}

void WaylandFrame::SetCloseButton(bool shown) {
    if (closeShown_ == shown) return;
    closeShown_ = shown;
    FollowClient();  // the caption's room, and with it its size, changed
    update(TitleBar());
}

QRect WaylandFrame::CloseButton() const { return closeShown_ ? layout_.close : QRect(); }

// Queued, as a click's release is over before the window closes: a reader's
// request is answered first.
void WaylandFrame::PressCloseButton() {
    if (closeShown_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Left to right: the icon, the caption, the close button at the right end;
// mirrored as a whole in a right-to-left locale. The client is never
// mirrored: the buttons keep their order and places, which the window's
// description fixes.
WaylandFrame::TitleLayout WaylandFrame::LayoutTitle(int titleHeight) const {
    TitleLayout layout;
    layout.bar = QRect(kBorder, kBorder, client_.width(), titleHeight);
    const QRect& bar = layout.bar;
    int side = titleHeight - 2 * kPadding;
    if (closeShown_)
        layout.close = QRect(bar.right() - kPadding - side + 1, bar.top() + kPadding, side, side);
    int x = bar.left() + kPadding;
    if (!windowIcon().isNull()) {
        layout.icon = QRect(x, bar.top() + (titleHeight - kIconSize) / 2, kIconSize, kIconSize);
        x += kIconSize + kPadding;
    }
    int right = closeShown_ ? layout.close.left() - kPadding : bar.right() - kPadding;
    layout.caption = QRect(x, bar.top(), right - x + 1, titleHeight);
    if (mirrored_)
        for (QRect* part : {&layout.icon, &layout.caption, &layout.close})
            if (!part->isNull()) *part = QStyle::visualRect(Qt::RightToLeft, bar, *part);
    return layout;
}

// The font the desktop gives windows; the caption's size is chosen from it.
QFont WaylandFrame::CaptionBaseFont() const { return font(); }

// The whole caption in the fixed width: at the desktop's size where it fits,
// else at the largest smaller size that holds it, down to kMinCaptionPixels;
// elided only at that floor. kMaxCaptionPixels bounds the title bar's height
// for a short caption under a large desktop font.
void WaylandFrame::FitCaption() {
    QFont font = CaptionBaseFont();
    const int desktop = QFontInfo(font).pixelSize();
    const int floor = std::min(desktop, kMinCaptionPixels);
    const QString caption = windowTitle();
    for (int pixels = std::clamp(desktop, floor, kMaxCaptionPixels);; --pixels) {
        font.setPixelSize(pixels);
        QFontMetrics metrics(font);
        layout_ = LayoutTitle(metrics.height() + 2 * kPadding + 2);
        if (metrics.horizontalAdvance(caption) <= layout_.caption.width() || pixels <= floor) {
            captionFont_ = font;
            shownCaption_ = metrics.elidedText(caption, Qt::ElideRight, layout_.caption.width());
            return;
        }
    }
}

// The frame is exactly the client's size plus the border and the title bar,
// and as fixed as the client.
void WaylandFrame::FollowClient() {
    FitCaption();
    const int titleHeight = layout_.bar.height();
    client_.move(kBorder, kBorder + titleHeight);
    setFixedSize(client_.width() + 2 * kBorder, client_.height() + 2 * kBorder + titleHeight);
}

bool WaylandFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &client_ && event->type() == QEvent::Resize) FollowClient();
    if constexpr (qt_workarounds::kEndPressAtSystemMove)
        if (staleLeft_ && watched == windowHandle()) return CorrectStaleLeft(event);
    return false;
}

// The press that began the move is over: the compositor has the pointer until
// it ends the move (QtWorkarounds.h, 7).
void WaylandFrame::EndPressForMove(const QMouseEvent& press) {
    if constexpr (qt_workarounds::kEndPressAtSystemMove) {
        QWindow* window = windowHandle();
        window->installEventFilter(this);
        staleLeft_ = true;
        // Queued, as Qt's plugin queues its own: it comes after this press is handled.
        QWindowSystemInterface::handleMouseEvent(
            window, press.timestamp(), QHighDpi::toNativeLocalPosition(press.position(), window),
            QHighDpi::toNativePixels(press.globalPosition(), window), Qt::NoButton, Qt::LeftButton,
            QEvent::MouseButtonRelease, press.modifiers());
    }
}

// While Qt's plugin still holds the left button the move took, each of its
// events goes on without it; a left press or a leave ends that
// (QtWorkarounds.h, 7).
bool WaylandFrame::CorrectStaleLeft(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Leave) {
        staleLeft_ = false;
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
        // A press: the plugin's left button is the real one again. A release: ours
        // above, or the compositor's where it did not move; both leave Qt's state right.
        if (type != QEvent::MouseButtonRelease) staleLeft_ = false;
        return false;
    }
    if (!(mouse->buttons() & Qt::LeftButton)) return false;  // corrected already
    // A press's double-click is Qt's own: its press comes corrected with it.
    if (type == QEvent::MouseButtonDblClick) return true;
    const Qt::MouseButtons buttons = mouse->buttons() & ~Qt::MouseButtons(Qt::LeftButton);
    QWindow* window = windowHandle();
    if (type == QEvent::MouseButtonPress) {
        // Again through Qt's input, which sets its button state and tells a double-click
        // from the press before; that press is this one unless Qt found a double-click.
        if (!(mouse->flags() & Qt::MouseEventCreatedDoubleClick)) ForgetPressBeforeDoubleClick();
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(
            window, mouse->timestamp(), QHighDpi::toNativeLocalPosition(mouse->position(), window),
            QHighDpi::toNativePixels(mouse->globalPosition(), window), buttons, mouse->button(),
            type, mouse->modifiers());
        return true;
    }
    // A move or release straight on: Qt drops a second move to the same place.
    QMouseEvent corrected(type, mouse->position(), mouse->scenePosition(), mouse->globalPosition(),
                          mouse->button(), buttons, mouse->modifiers(), mouse->pointingDevice());
    corrected.setTimestamp(mouse->timestamp());
    if (type == QEvent::MouseButtonRelease) SetButtonsQtHolds(buttons);
    QCoreApplication::sendEvent(window, &corrected);
    mouse->setAccepted(corrected.isAccepted());
    if (type == QEvent::MouseButtonRelease && buttons == Qt::NoButton) {
        // As Qt does after the last button's release: the pointer has no grabber.
        const QEventPoint& point = corrected.point(0);
        corrected.setExclusiveGrabber(point, nullptr);
        corrected.clearPassiveGrabbers(point);
    }
    return true;
}

bool WaylandFrame::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ActivationChange:
            update(TitleBar());
            break;
        case QEvent::WindowTitleChange:
        case QEvent::WindowIconChange:
        case QEvent::FontChange:
            FollowClient();
            update(TitleBar());
            break;
        case QEvent::WindowBlocked: {
            // Qt tells the top-level window alone; the client ends its press on it.
            QEvent blocked(QEvent::WindowBlocked);
            QCoreApplication::sendEvent(&client_, &blocked);
            break;
        }
        default:
            break;
    }
    return QWidget::event(event);
}

void WaylandFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool active = isActiveWindow();
    const QPalette& colours = palette();
    QColor bar = colours.color(QPalette::Window).darker(active ? 118 : 106);
    QColor text = active ? colours.color(QPalette::WindowText)
                         : colours.color(QPalette::Disabled, QPalette::WindowText);

    painter.fillRect(rect(), colours.color(QPalette::Dark));
    painter.fillRect(layout_.bar, bar);

    if (!layout_.icon.isNull()) windowIcon().paint(&painter, layout_.icon);

    // The caption beside the icon: at the left, or at the right when mirrored.
    painter.setPen(text);
    painter.setFont(captionFont_);
    const Qt::Alignment place = (mirrored_ ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    painter.drawText(layout_.caption, static_cast<int>(place), shownCaption_);

    QRect close = CloseButton();
    if (close.isNull()) return;
    if (closeDown_) painter.fillRect(close, colours.color(QPalette::Mid));
    QPen cross(text, 1.5);
    painter.setPen(cross);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF glyph = QRectF(close).adjusted(4.5, 4.5, -4.5, -4.5);
    painter.drawLine(glyph.topLeft(), glyph.bottomRight());
    painter.drawLine(glyph.topRight(), glyph.bottomLeft());
}

void WaylandFrame::SetCloseDown(bool down) {
    if (closeDown_ == down) return;
    closeDown_ = down;
    update(CloseButton());
}

// Only the left button does anything: it closes on the close button and
// moves the window from the rest of the title bar. The border does nothing.
void WaylandFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    QPoint p = event->position().toPoint();
    if (CloseButton().contains(p)) {
        closeHeld_ = true;
        SetCloseDown(true);
    } else if (TitleBar().contains(p) && windowHandle()) {
        if (StartSystemMove()) EndPressForMove(*event);
    }
}

bool WaylandFrame::StartSystemMove() { return windowHandle()->startSystemMove(); }

// A quick second press acts as a first one: the title bar does not maximise.
void WaylandFrame::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void WaylandFrame::mouseMoveEvent(QMouseEvent* event) {
    if (closeHeld_) SetCloseDown(CloseButton().contains(event->position().toPoint()));
}

void WaylandFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !closeHeld_) return;
    bool inside = CloseButton().contains(event->position().toPoint());
    closeHeld_ = false;
    SetCloseDown(false);
    if (inside) close();
}

// However the window is asked to close (the close button, the compositor),
// the client decides, as it does when it is the window itself.
void WaylandFrame::closeEvent(QCloseEvent* event) {
    QCoreApplication::sendEvent(&client_, event);
}
