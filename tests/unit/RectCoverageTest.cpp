// Whether a set of rectangles covers a rectangle, against a pixel-by-pixel count.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "classes/RectCoverage.h"

namespace {

// The plain definition: every pixel of rect lies in some rectangle.
bool CoveredPixelByPixel(const std::vector<TRect>& rects, const TRect& rect) {
    for (int y = rect.Top; y < rect.Bottom; ++y)
        for (int x = rect.Left; x < rect.Right; ++x) {
            bool inside = false;
            for (const TRect& r : rects) inside = inside || r.Contains(x, y);
            if (!inside) return false;
        }
    return true;
}

std::string Describe(const std::vector<TRect>& rects, const TRect& rect) {
    std::string text = "cover (" + std::to_string(rect.Left) + "," + std::to_string(rect.Top) + "," +
                       std::to_string(rect.Right) + "," + std::to_string(rect.Bottom) + ") with";
    for (const TRect& r : rects)
        text += " (" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ")";
    return text;
}

TEST(RectCoverage, CasesAtTheEdges) {
    const TRect button = TRect::Bounds(8, 8, 40, 40);
    struct {
        const char* name;
        std::vector<TRect> rects;
        TRect rect;
        bool covered;
    } cases[] = {
        {"nothing marked", {}, button, false},
        {"an empty rectangle is always covered", {}, {5, 5, 5, 9}, true},
        {"an inverted rectangle is empty", {}, {9, 9, 5, 5}, true},
        {"the same rectangle", {button}, button, true},
        {"a larger one", {{0, 0, 141, 58}}, button, true},
        {"two halves that touch", {{8, 8, 28, 48}, {28, 8, 48, 48}}, button, true},
        {"two halves a column apart", {{8, 8, 27, 48}, {28, 8, 48, 48}}, button, false},
        {"right and bottom edges lie outside", {{8, 8, 47, 48}}, button, false},
        {"a hole in the middle",
         {{8, 8, 48, 20}, {8, 21, 48, 48}, {8, 20, 27, 21}, {28, 20, 48, 21}}, button, false},
        {"the hole filled",
         {{8, 8, 48, 20}, {8, 21, 48, 48}, {8, 20, 27, 21}, {28, 20, 48, 21}, {27, 20, 28, 21}},
         button, true},
        {"overlapping strips in both directions",
         {{8, 8, 30, 48}, {20, 8, 48, 30}, {25, 25, 48, 48}}, button, true},
        {"empty and inverted rectangles count for nothing",
         {{8, 8, 8, 48}, {48, 48, 8, 8}, {8, 8, 48, 47}}, button, false},
        {"a far corner missing", {{8, 8, 48, 47}, {8, 47, 47, 48}}, button, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CoversRect(c.rects, c.rect), c.covered) << c.name;
        EXPECT_EQ(CoveredPixelByPixel(c.rects, c.rect), c.covered) << c.name << " (the reference)";
    }
}

// Random sets on a small grid, where the pixel count is cheap and edges meet
// often.
TEST(RectCoverage, AgreesWithThePixelCountOnRandomSets) {
    // A fixed seed: a failure shows again on the next run.
    std::mt19937 random(20261222);  // NOLINT(bugprone-random-generator-seed)
    std::uniform_int_distribution<int> coordinate(0, 12);
    std::uniform_int_distribution<int> count(0, 12);
    int covered = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        std::vector<TRect> rects(std::size_t(count(random)));
        for (TRect& r : rects) r = {coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
        // Tiles of the target itself now and then, so that covered sets are common.
        const TRect rect{2, 2, 10, 10};
        if (trial % 2) rects.push_back({2, 2, 2 + coordinate(random), 10});
        if (trial % 3) rects.push_back({2, 2, 10, 2 + coordinate(random)});
        const bool expected = CoveredPixelByPixel(rects, rect);
        covered += expected;
        ASSERT_EQ(CoversRect(rects, rect), expected) << Describe(rects, rect);
    }
    // Both answers were tried many times.
    EXPECT_GT(covered, 400);
    EXPECT_LT(covered, 3600);
}

// Strips one pixel wide, as many marks side by side leave them; the benchmark
// times the same shape.
TEST(RectCoverage, ManyOnePixelStripsWithAndWithoutAGap) {
    std::vector<TRect> strips;
    strips.reserve(800);
    for (int x = 0; x < 800; ++x) strips.push_back({x, 0, x + 1, 40});
    EXPECT_TRUE(CoversRect(strips, {0, 0, 800, 40}));
    strips.erase(strips.begin() + 417);
    EXPECT_FALSE(CoversRect(strips, {0, 0, 800, 40}));
    EXPECT_TRUE(CoversRect(strips, {418, 0, 800, 40}));
}

}  // namespace
