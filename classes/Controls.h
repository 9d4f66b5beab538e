// Controls: things with a place in a window that take the mouse and draw.
#pragma once

#include <memory>
#include <string>

#include "classes/Graphics.h"
#include "classes/Types.h"

class TForm;

class TComponent : public TObject {
public:
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

private:
    std::string name_;
};

class TControl : public TComponent {
public:
    int Left() const { return bounds_.Left; }
    int Top() const { return bounds_.Top; }
    int Width() const { return bounds_.Width(); }
    int Height() const { return bounds_.Height(); }
    // In the parent's client coordinates.
    const TRect& BoundsRect() const { return bounds_; }
    void SetBounds(int left, int top, int width, int height);
    // In the control's own coordinates.
    TRect ClientRect() const { return {0, 0, Width(), Height()}; }

    bool Visible() const { return visible_; }
    // Setting the value it already has does nothing.
    void SetVisible(bool visible);

    TForm* Parent() const { return parent_; }
    void SetParent(TForm* parent) { parent_ = parent; }

    // Whether a paint of this control covers every pixel of its bounds.
    virtual bool Opaque() { return false; }
    // Draws the control; the canvas is in the parent's coordinates and
    // already clipped to the part being painted.
    virtual void Paint(TCanvas&) {}
    // Asks for the control's own redraw, erasing first unless it is opaque.
    void Invalidate();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    // Raised by the parent's mouse routing, with X and Y relative to this control.
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    void Click();
    void DblClick();

private:
    friend class TForm;
    TRect bounds_;
    bool visible_ = true;
    bool armed_ = false;  // a single left press on it waits for its release
    TForm* parent_ = nullptr;
};

class TImage : public TControl {
public:
    TImage();

    TPicture Picture;
    bool Proportional = false;
    bool Stretch = false;
    bool Center = false;
    bool Transparent = false;
    TProgressEvent OnProgress;

    // Where in the control the picture is drawn, in the control's coordinates.
    TRect DestRect();
    bool Opaque() override;
    void Paint(TCanvas& canvas) override;

private:
    void PictureChanged();
    bool painting_ = false;
};

// The rectangle a picture of w x h gets in a control of cw x ch.
TRect PictureDestRect(int w, int h, int cw, int ch, bool stretch, bool proportional, bool center);
