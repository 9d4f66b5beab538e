#include "backend/qt/WaylandFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

namespace {

constexpr int kBorder = 1;
constexpr int kIconSize = 16;
constexpr int kPadding = 4;

QString& CaptionFamily() {
    static QString family;
    return family;
}

// Asks the compositor over Qt's own connection, on an event queue of our own
// so that none of Qt's events is dispatched here: Qt 6.4 tells the program
// nothing of its decoration choice through public API. One round trip on a
// connection that is open already; a second connection of our own would cost
// its start and could not exist where Qt was handed its socket
// (WAYLAND_SOCKET). Without Qt's display the program draws its frame, which
// is never wrong.
bool CompositorDrawsFrames() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(
                                 native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")))
                           : nullptr;
    if (!display) return false;
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!queue || !wrapped) {
        if (wrapped) wl_proxy_wrapper_destroy(wrapped);
        if (queue) wl_event_queue_destroy(queue);
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    bool offered = false;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool*>(data) = true;
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
    return offered;
}

}  // namespace

bool WaylandFrame::Needed() {
    static const bool needed =
        QGuiApplication::platformName() == QLatin1String("wayland") && !CompositorDrawsFrames();
    return needed;
}

void WaylandFrame::UseCaptionFace(const QString& family) {
    CaptionFamily() = family;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* frame = dynamic_cast<WaylandFrame*>(window)) frame->setFont(CaptionFace());
}

// Only the family is set: the size and everything else still follow the
// desktop's font.
QFont WaylandFrame::CaptionFace() {
    QFont face;
    if (!CaptionFamily().isEmpty()) face.setFamilies({CaptionFamily()});
    return face;
}

WaylandFrame::WaylandFrame(QWidget& client) : client_(client) {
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
    update(TitleBar());
}

int WaylandFrame::TitleHeight() const { return fontMetrics().height() + 2 * kPadding + 2; }

QRect WaylandFrame::TitleBar() const {
    return QRect(kBorder, kBorder, width() - 2 * kBorder, TitleHeight());
}

QRect WaylandFrame::CloseButton() const {
    if (!closeShown_) return {};
    QRect bar = TitleBar();
    int side = bar.height() - 2 * kPadding;
    return QRect(bar.right() - kPadding - side + 1, bar.top() + kPadding, side, side);
}

// The frame is exactly the client's size plus the border and the title bar,
// and as fixed as the client.
void WaylandFrame::FollowClient() {
    client_.move(kBorder, kBorder + TitleHeight());
    setFixedSize(client_.width() + 2 * kBorder, client_.height() + 2 * kBorder + TitleHeight());
}

bool WaylandFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &client_ && event->type() == QEvent::Resize) FollowClient();
    return false;
}

bool WaylandFrame::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ActivationChange:
        case QEvent::WindowTitleChange:
        case QEvent::WindowIconChange:
            update(TitleBar());
            break;
        case QEvent::FontChange:
            FollowClient();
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
    QRect title = TitleBar();
    painter.fillRect(title, bar);

    int x = title.left() + kPadding;
    QIcon icon = windowIcon();
    if (!icon.isNull()) {
        icon.paint(&painter, QRect(x, title.top() + (title.height() - kIconSize) / 2, kIconSize,
                                   kIconSize));
        x += kIconSize + kPadding;
    }

    QRect close = CloseButton();
    int right = close.isNull() ? title.right() - kPadding : close.left() - kPadding;
    QRect caption(x, title.top(), right - x + 1, title.height());
    painter.setPen(text);
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(windowTitle(), Qt::ElideRight, caption.width()));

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
        windowHandle()->startSystemMove();
    }
}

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
