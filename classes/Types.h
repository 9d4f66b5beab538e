// Plain value types shared by the whole class library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>

// The root of the class library's objects. They hand out `this` to the
// callbacks they register and to the objects they own, so, as QObject's,
// none of them can be copied or moved.
class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    TObject(TObject&&) = delete;
    TObject& operator=(TObject&&) = delete;
};

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Left and top edges are inside, right and bottom edges outside.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    static TRect Bounds(int left, int top, int width, int height) {
        return {left, top, left + width, top + height};
    }
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(int x, int y) const { return Left <= x && x < Right && Top <= y && y < Bottom; }
    bool Contains(const TRect& r) const {
        return Left <= r.Left && Top <= r.Top && r.Right <= Right && r.Bottom <= Bottom;
    }
    bool Intersects(const TRect& r) const { return !Intersection(r).IsEmpty(); }
    TRect Intersection(const TRect& r) const {
        return {std::max(Left, r.Left), std::max(Top, r.Top), std::min(Right, r.Right),
                std::min(Bottom, r.Bottom)};
    }
    TRect Offset(int dx, int dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// 0x00BBGGRR, as the stored colour values are written.
using TColor = std::uint32_t;

constexpr std::uint8_t RedOf(TColor c) { return c & 0xFF; }
constexpr std::uint8_t GreenOf(TColor c) { return (c >> 8) & 0xFF; }
constexpr std::uint8_t BlueOf(TColor c) { return (c >> 16) & 0xFF; }
constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return TColor(r) | TColor(g) << 8 | TColor(b) << 16;
}

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

class TShiftState {
public:
    constexpr TShiftState() = default;
    constexpr TShiftState(std::initializer_list<TShiftStateFlag> flags) {
        for (auto f : flags) bits_ |= Bit(f);
    }
    constexpr bool Contains(TShiftStateFlag f) const { return bits_ & Bit(f); }
    constexpr TShiftState& operator+=(TShiftStateFlag f) { bits_ |= Bit(f); return *this; }
    constexpr TShiftState& operator-=(TShiftStateFlag f) { bits_ &= ~Bit(f); return *this; }
    friend constexpr TShiftState operator+(TShiftState s, TShiftStateFlag f) { return s += f; }
    friend constexpr TShiftState operator-(TShiftState s, TShiftStateFlag f) { return s -= f; }
    friend constexpr bool operator==(TShiftState, TShiftState) = default;

private:
    static constexpr unsigned Bit(TShiftStateFlag f) { return 1u << unsigned(f); }
    unsigned bits_ = 0;
};

// The flag that says a mouse button is held down.
constexpr TShiftStateFlag HeldFlag(TMouseButton b) {
    return b == mbLeft ? ssLeft : b == mbRight ? ssRight : ssMiddle;
}

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

enum TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent =
    std::function<void(TObject* Sender, TProgressStage Stage, int PercentDone)>;

// Windows' MulDiv: v * p / q exactly, to the nearest integer, halves away from zero.
int MulDiv(int v, int p, int q);
