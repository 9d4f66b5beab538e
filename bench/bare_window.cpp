// The baseline the benchmark holds the program against: the least a Qt 6
// Widgets program does to show a window of the same client size, painted
// with one solid fill, under the same scaling settings. With --measure-font
// it first measures one font through Qt, so the report can tell what Qt's
// font machinery alone costs. With --caption it is the Wayland baseline: a
// frameless window that draws its caption line itself with
// QPainter::drawText above a client area of the same size, as the program
// draws its own frame where the compositor draws none (run with Qt's own
// decoration off, QT_WAYLAND_DISABLE_WINDOWDECORATION=1).
//
// Built a second time as startup_steps, linked with the program's own
// libraries, it takes the program's start-up one step at a time:
//   --text-height  the window font's text height, as the program measures it
//   --icon         the main icon read and made the application's icon
//   --pictures     the nine pictures read out of the window description, and
//                  the eight shown at start decoded and drawn at the first paint
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifdef KNOPKA_STARTUP_STEPS
#include <string_view>

#include "backend/fontconfig/TextHeight.h"
#include "backend/qt/FormWidget.h"
#include "backend/qt/QtWorkarounds.h"
#include "classes/Icon.h"
#include "classes/JPEG.h"
#include "classes/Resources.h"
#endif

namespace {

bool Has(int argc, char* argv[], const char* option) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

// The window font's text height as Qt measures it, through its font database.
int QtTextHeight() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

#ifdef KNOPKA_STARTUP_STEPS
struct Picture {
    std::unique_ptr<TJPEGImage> image;
    int left;
    bool shown;
};

// The hex digits of one {...} value, as bytes.
std::vector<std::uint8_t> HexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) continue;  // line breaks and indents
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(std::uint8_t(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

// The picture records of the window description, in stacking order, read
// as their controls read them: past the class name, the count, the stream
// copy and its headers.
std::vector<Picture> ReadPictures() {
    constexpr std::string_view kPictureData = "Picture.Data = {";
    constexpr std::size_t kClassNameSize = 1 + 10;  // its length, then "TJPEGImage"
    constexpr int kLefts[] = {88, 48, 8, 8, 48, 88, 8, 48, 88};
    const std::span<const std::uint8_t> resource = FindResource("TFORM1");
    const std::string_view form(reinterpret_cast<const char*>(resource.data()), resource.size());
    std::vector<Picture> pictures;
    for (std::size_t at = form.find(kPictureData); at != form.npos; at = form.find(kPictureData, at)) {
        at += kPictureData.size();
        const std::vector<std::uint8_t> record = HexBytes(form.substr(at, form.find('}', at) - at));
        std::span<const std::uint8_t> data(record.begin() + kClassNameSize, record.end());
        auto image = std::make_unique<TJPEGImage>();
        image->ReadData(data);
        const std::size_t index = pictures.size();
        pictures.push_back({std::move(image), kLefts[index % 9], index != 6});  // iPlayDisable hidden
    }
    return pictures;
}
#endif

constexpr int kClientWidth = 141, kClientHeight = 58;

class BareWindow : public QWidget {
public:
#ifdef KNOPKA_STARTUP_STEPS
    std::vector<Picture> pictures;
#endif
    // The caption line's height, as the program's frame sizes its title bar;
    // 0 without a caption.
    int captionHeight = 0;

    void DrawCaption() {
        setWindowTitle(QString::fromUtf8("Своя кнопка"));
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        captionHeight = fontMetrics().height() + 10;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(0xF0, 0xF0, 0xF0));
        if (captionHeight > 0)
            painter.drawText(QRect(5, 0, width() - 10, captionHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
        painter.translate(0, captionHeight);
#ifdef KNOPKA_STARTUP_STEPS
        for (Picture& p : pictures) {
            if (!p.shown) continue;
            TBitmap& bitmap = p.image->Bitmap();
            painter.drawImage(QPoint(p.left, 8),
                              QImage(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(),
                                     bitmap.BytesPerRow(), QImage::Format_BGR888));
        }
#endif
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    // Read before Qt takes its own options out of the command line; it
    // takes -icon and the word after it, for one.
    const bool measureFont = Has(argc, argv, "--measure-font");
    const bool caption = Has(argc, argv, "--caption");
#ifdef KNOPKA_STARTUP_STEPS
    const bool icon = Has(argc, argv, "--icon"), textHeight = Has(argc, argv, "--text-height"),
               pictures = Has(argc, argv, "--pictures");
#endif
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    QApplication app(argc, argv);
    if (measureFont) {
        volatile int height = QtTextHeight();
        (void)height;
    }
    BareWindow window;
    if (caption) window.DrawCaption();
#ifdef KNOPKA_STARTUP_STEPS
    if (icon)
        QApplication::setWindowIcon(ToQIcon(TIcon::FromIco(FindResource("MAINICON"))));
    if (textHeight) {
        // As the program measures it: through the copy of Qt's rounding on
        // the Qt versions it holds for (QtWorkarounds.h, 5), through Qt's
        // font database on others.
        volatile int height = qt_workarounds::kTextHeightAsQtRounds
                                  ? fontconfig::TextHeight("Tahoma", 11).value_or(0)
                                  : QtTextHeight();
        (void)height;
        // As the program does: kept where a caption is drawn with it.
        if (!caption) fontconfig::ReleaseFontconfig();
    }
    if (pictures) window.pictures = ReadPictures();
#endif
    window.setFixedSize(kClientWidth, kClientHeight + window.captionHeight);
    window.show();
    return QApplication::exec();
}
