// The Wayland frame's caption face, on Qt's offscreen platform: the frames
// are made by hand here, as that platform asks for none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QWidget>

#include <string>

#include "ShownMainWindow.h"
#include "backend/qt/WaylandFrame.h"

namespace {

std::string Families(const QFont& font) { return font.families().join(", ").toStdString(); }

// The face comes from the text height's measure, which runs after the frame
// is made: a frame made before it and one made after both take it, and keep
// the desktop font's size.
TEST(WaylandFrame, TheCaptionTakesTheMeasuredFaceAtTheDesktopFontsSize) {
    Platform();
    QWidget earlyClient;
    WaylandFrame early(earlyClient);
    WaylandFrame::UseCaptionFace(QStringLiteral("Nimbus Sans"));
    QWidget lateClient;
    WaylandFrame late(lateClient);
    for (const WaylandFrame* frame : {&early, &late}) {
        EXPECT_EQ(Families(frame->font()), "Nimbus Sans");
        EXPECT_EQ(frame->font().pointSizeF(), QApplication::font().pointSizeF());
        EXPECT_EQ(frame->font().pixelSize(), QApplication::font().pixelSize());
    }
    WaylandFrame::UseCaptionFace({});
    EXPECT_EQ(Families(early.font()), Families(QApplication::font()));
}

}  // namespace
