// The baseline the benchmark holds the program against: the least a Qt 6
// Widgets program does to show a window of the same client size, painted
// with one solid fill, under the same scaling settings. With --measure-font
// it first measures one font, as the program does to scale its window, so
// the report can tell what the font machinery alone costs.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QWidget>

#include <cstdlib>
#include <cstring>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(0xF0, 0xF0, 0xF0));
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--measure-font") == 0) {
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(11);
        QFontMetrics metrics(font);
        volatile int height = metrics.ascent() + metrics.descent();
        (void)height;
    }
    BareWindow window;
    window.setFixedSize(141, 58);
    window.show();
    return QApplication::exec();
}
