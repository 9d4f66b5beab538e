#include "classes/RectCoverage.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

// How many rectangles lie over each of a row of intervals, with the least
// of them at hand: range additions and a global minimum, O(log n) each.
class LeastCount {
public:
    explicit LeastCount(std::size_t intervals) : size_(intervals), least_(4 * intervals), added_(4 * intervals) {}

    void Add(std::size_t first, std::size_t last, int delta) { Add(1, 0, size_, first, last, delta); }
    int Least() const { return least_[1]; }

private:
    // Node covers [low, high); adds delta over [first, last).
    void Add(std::size_t node, std::size_t low, std::size_t high, std::size_t first,
             std::size_t last, int delta) {
        if (last <= low || high <= first) return;
        if (first <= low && high <= last) {
            added_[node] += delta;
            least_[node] += delta;
            return;
        }
        const std::size_t middle = low + (high - low) / 2;
        Add(2 * node, low, middle, first, last, delta);
        Add(2 * node + 1, middle, high, first, last, delta);
        least_[node] = added_[node] + std::min(least_[2 * node], least_[2 * node + 1]);
    }

    std::size_t size_;
    std::vector<int> least_;
    std::vector<int> added_;
};

struct Edge {
    int x;
    int delta;  // +1 where a rectangle starts, -1 where it ends
    std::size_t top, bottom;  // its rows, as indices into the distinct y values
};

}  // namespace

// A sweep from left to right over the parts of the rectangles inside rect:
// between two consecutive vertical edges every row of rect must have a
// rectangle over it.
bool CoversRect(std::span<const TRect> rects, const TRect& rect) {
    if (rect.IsEmpty()) return true;
    std::vector<TRect> inside;
    for (const TRect& r : rects) {
        const TRect part = r.Intersection(rect);
        if (part.IsEmpty()) continue;
        if (part == rect) return true;  // the usual case, at once
        inside.push_back(part);
    }
    if (inside.empty()) return false;

    std::vector<int> ys{rect.Top, rect.Bottom};
    for (const TRect& r : inside) ys.insert(ys.end(), {r.Top, r.Bottom});
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    const auto row = [&](int y) { return std::size_t(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin()); };

    std::vector<Edge> edges;
    edges.reserve(2 * inside.size());
    for (const TRect& r : inside) {
        edges.push_back({r.Left, +1, row(r.Top), row(r.Bottom)});
        edges.push_back({r.Right, -1, row(r.Top), row(r.Bottom)});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.x < b.x; });

    LeastCount counts(ys.size() - 1);
    std::size_t next = 0;
    for (int x = rect.Left; x < rect.Right;) {
        for (; next < edges.size() && edges[next].x == x; ++next)
            counts.Add(edges[next].top, edges[next].bottom, edges[next].delta);
        if (counts.Least() == 0) return false;
        x = next < edges.size() ? edges[next].x : rect.Right;
    }
    return true;
}
