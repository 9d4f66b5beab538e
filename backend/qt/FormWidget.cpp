#include "backend/qt/FormWidget.h"

#include "backend/fontconfig/TextHeight.h"
#include "backend/qt/Accessibility.h"
#include "backend/qt/FixedSize.h"
#include "backend/qt/QtStart.h"
#include "backend/qt/WaylandFrame.h"
#include "classes/Errors.h"

#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QRegion>

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

QColor ToQColor(TColor color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// The drawing surface a paint hands to the form.
class PainterCanvas : public TCanvas {
public:
    explicit PainterCanvas(QPainter& painter) : painter_(painter) {}

    void SetClipRect(const TRect& clip) override { painter_.setClipRect(ToQRect(clip)); }

    void FillRect(const TRect& rect, TColor color) override {
        painter_.fillRect(ToQRect(rect), ToQColor(color));
    }

    void StretchDraw(const TRect& dest, const TBitmap& bitmap) override {
        if (bitmap.Empty() || dest.IsEmpty()) return;
        // Wraps the bitmap's own rows: nothing is copied before the paint.
        bool indexed = bitmap.PixelFormat() == TPixelFormat::pf8bit;
        QImage image(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(), bitmap.BytesPerRow(),
                     indexed ? QImage::Format_Indexed8 : QImage::Format_BGR888);
        if (indexed) {
            QList<QRgb> colors;
            for (const TPaletteEntry& e : bitmap.Palette()) colors.append(qRgb(e.Red, e.Green, e.Blue));
            image.setColorTable(colors);
        }
        if (dest.Width() == bitmap.Width() && dest.Height() == bitmap.Height())
            painter_.drawImage(QPoint(dest.Left, dest.Top), image);
        else
            painter_.drawImage(ToQRect(dest), image);  // nearest pixel: no smoothing hint is set
    }

private:
    QPainter& painter_;
};

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState shift;
    if (modifiers & Qt::ShiftModifier) shift += ssShift;
    if (modifiers & Qt::AltModifier) shift += ssAlt;
    if (modifiers & Qt::ControlModifier) shift += ssCtrl;
    if (buttons & Qt::LeftButton) shift += ssLeft;
    if (buttons & Qt::RightButton) shift += ssRight;
    if (buttons & Qt::MiddleButton) shift += ssMiddle;
    return shift;
}

// The face fontconfig matches for the window font, the one its text height
// was measured in: the frame draws its caption in it. The font is the
// measured one by now: the form sets its border after scaling to the screen.
// Empty without a match: the desktop's face.
QString CaptionFamily(const TFont& font) {
    const std::optional<std::string> family = fontconfig::MatchedFamily(font.Name, std::abs(font.Height));
    return family ? QString::fromStdString(*family) : QString();
}

bool ToMouseButton(Qt::MouseButton button, TMouseButton& out) {
    switch (button) {
        case Qt::LeftButton: out = mbLeft; return true;
        case Qt::RightButton: out = mbRight; return true;
        case Qt::MiddleButton: out = mbMiddle; return true;
        default: return false;  // the wheel and the extra buttons do nothing
    }
}

// Called outside every catch block, so that the handlers the report runs
// (the cancel of a held press) may fail in their turn without leaving it.
// Should the report itself fail (no memory left for the box), that error
// goes to stderr: nothing may leave into Qt.
void ReportError(const std::exception_ptr& error) {
    if (!Application) return;
    try {
        Application->HandleException(error);
    } catch (...) {
        const std::string line = ProgramName() + ": an error could not be shown in a box.\n";
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
    }
}

bool windowsKeptToTheEnd = false;

}  // namespace

void FormWidget::KeepWindowsToTheEnd(bool keep) { windowsKeptToTheEnd = keep; }

bool FormWidget::WindowsKeptToTheEnd() { return windowsKeptToTheEnd; }

QIcon ToQIcon(const TIcon& icon) {
    if (icon.Width() == 0) return {};
    QImage image(reinterpret_cast<const uchar*>(icon.Pixels().data()), icon.Width(), icon.Height(),
                 QImage::Format_ARGB32);
    return QIcon(QPixmap::fromImage(image.copy()));
}

FormWidget::FormWidget(TForm& form, const Session& session) : form_(form), session_(session) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the form fills its own background
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

// The frame goes first, handing this widget back while it is still whole.
FormWidget::~FormWidget() { frame_.reset(); }

// The error is reported after the catch block has ended.
template <class Handler>
void FormWidget::Deliver(Handler&& handler) {
    if (formGone_) return;
    std::exception_ptr error;
    try {
        handler();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) ReportError(error);
}

// The window-wide settings go to window(): this widget, or the frame around it.
void FormWidget::SetCaption(const std::string& caption) {
    window()->setWindowTitle(QString::fromStdString(caption));
}

void FormWidget::SetBackground(TColor color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    setPalette(palette);
}

void FormWidget::SetClientSize(int width, int height) {
    if (fixedSize_)
        setFixedSize(width, height);
    else
        resize(width, height);
}

void FormWidget::SetBorder(TBorderStyle style, TBorderIcons icons) {
    fixedSize_ = style == bsSingle || style == bsDialog || style == bsToolWindow || style == bsNone;
    if (fixedSize_ && style != bsNone && session_.frameBy == Session::FrameBy::Program) {
        if (!frame_) frame_ = std::make_unique<WaylandFrame>(*this, CaptionFamily(form_.Font));
        frame_->SetCloseButton(icons & BorderIconBit(biSystemMenu));
        return;
    }
    frame_.reset();
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (icons & BorderIconBit(biSystemMenu))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icons & BorderIconBit(biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
    if (icons & BorderIconBit(biMaximize)) flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
}

void FormWidget::RequestPaint(const std::vector<TRect>& rects) {
    QRegion region;
    for (const TRect& r : rects) region += ToQRect(r);
    update(region);
    // Assistive technology hears of a button's new state with the paint that shows it.
    NotifyPictureButtonStates(*this);
}

void FormWidget::Show(TWindowState state) {
    QWidget* top = window();
    // A fixed size holds also against an X11 window manager's maximise and full screen,
    // KWin's, and the sizes a Wayland compositor configures.
    if (fixedSize_ && FixedSizeKeeper::Needed(session_)) FixedSizeKeeper::Keep(*top, session_);
    switch (state) {
        case wsMaximized:
            top->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            top->showMaximized();
            break;
        case wsMinimized:
            top->setAttribute(Qt::WA_ShowWithoutActivating);
            top->showMinimized();
            break;
        case wsNormal:
            top->show();
            break;
    }
}

// Qt 6.4's Wayland plugin could free a frame callback twice as the window
// hides at the end (QtWorkarounds.h, 11).
void FormWidget::Hide() {
    if (!windowsKeptToTheEnd) window()->hide();
}

bool FormWidget::event(QEvent* event) {
    switch (event->type()) {
        // Qt reports the loss of the input only through these; it never sends
        // the release of a press it took away.
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
        case QEvent::WindowBlocked:
        case QEvent::UngrabMouse:
            Deliver([&] { form_.HandleCancel(); });
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void FormWidget::DeliverMouse(QMouseEvent* event, bool secondOfDoubleClick) {
    TMouseButton button;
    if (!ToMouseButton(event->button(), button)) return;
    QPoint p = event->position().toPoint();
    TShiftState shift = ShiftOf(event->modifiers(), event->buttons());
    Deliver([&] {
        if (event->type() == QEvent::MouseButtonRelease)
            form_.HandleMouseUp(button, shift, p.x(), p.y());
        else
            form_.HandleMouseDown(button, shift, p.x(), p.y(), secondOfDoubleClick);
    });
}

void FormWidget::mousePressEvent(QMouseEvent* event) { DeliverMouse(event, false); }

// Qt turns the second press of a double-click into this event alone.
void FormWidget::mouseDoubleClickEvent(QMouseEvent* event) { DeliverMouse(event, true); }

void FormWidget::mouseReleaseEvent(QMouseEvent* event) { DeliverMouse(event, false); }

void FormWidget::mouseMoveEvent(QMouseEvent* event) {
    QPoint p = event->position().toPoint();
    TShiftState shift = ShiftOf(event->modifiers(), event->buttons());
    Deliver([&] { form_.HandleMouseMove(shift, p.x(), p.y()); });
}

void FormWidget::wheelEvent(QWheelEvent* event) { event->accept(); }

void FormWidget::keyPressEvent(QKeyEvent* event) { event->ignore(); }

void FormWidget::paintEvent(QPaintEvent* event) {
    if (formGone_) return;
    QPainter painter(this);
    PainterCanvas canvas(painter);
    std::vector<TRect> exposed;
    for (const QRect& r : event->region())
        exposed.push_back(TRect::Bounds(r.x(), r.y(), r.width(), r.height()));
    try {
        form_.HandlePaint(canvas, exposed);
    } catch (...) {
        // The box must not open inside the paint: report it once Qt is done.
        QMetaObject::invokeMethod(
            this, [error = std::current_exception()] { ReportError(error); }, Qt::QueuedConnection);
    }
}

// A close that ends the program, where its windows are kept to the end, is
// refused to Qt, which would hide and destroy the window (QtWorkarounds.h, 11).
void FormWidget::closeEvent(QCloseEvent* event) {
    Deliver([&] { form_.Close(); });
    event->setAccepted(!windowsKeptToTheEnd);
}
