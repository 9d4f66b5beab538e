/*
 * Reports a control's changes to its form, passes mouse events to assigned handlers, and works out
 * where an image's picture lands. A control without a parent changes state but asks for no
 * repaint. A picture change runs through PictureChanged to Invalidate, which asks Opaque whether
 * the form must erase first. Opaque and Paint share DestRect, so that answer fits what is drawn.
 */
#include "classes/Controls.h"

#include <cmath>

#include "classes/Forms.h"

void TControl::SetBounds(int left, int top, int width, int height) {
    bounds_ = TRect::Bounds(left, top, width, height);
}

void TControl::SetVisible(bool visible) {
    if (visible_ == visible) return;
    // Stored before the parent is told, because ControlVisibilityChanged reads Visible() to decide
    // what to erase.
    visible_ = visible;
    if (parent_) parent_->ControlVisibilityChanged(*this);
}

void TControl::Invalidate() {
    if (parent_) parent_->InvalidateRect(bounds_, !Opaque());
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

TImage::TImage() {
    Picture.OnChange = [this](TObject*) { PictureChanged(); };
    Picture.OnProgress = [this](TObject* sender, TProgressStage stage, int percent) {
        if (OnProgress) OnProgress(sender, stage, percent);
    };
}

TRect PictureDestRect(int w, int h, int cw, int ch, bool stretch, bool proportional,
                      bool center) {
    int width = w, height = h;
    // Proportional alone only shrinks; with stretch it also enlarges.
    if (stretch || (proportional && (w > cw || h > ch))) {
        if (proportional && w > 0 && h > 0) {
            double aspect = double(w) / h;
            // The quotient and product are taken in extended precision.
            if (w > h) {
                width = cw;
                height = int(std::trunc(static_cast<long double>(cw) / aspect));
                // Fitting the longer side can overflow the other: 200 x 100 in 100 x 40 first
                // gives 100 x 50, then 80 x 40.
                if (height > ch) {
                    height = ch;
                    width = int(std::trunc(static_cast<long double>(ch) * aspect));
                }
            } else {
                height = ch;
                width = int(std::trunc(static_cast<long double>(ch) * aspect));
                if (width > cw) {
                    width = cw;
                    height = int(std::trunc(static_cast<long double>(cw) / aspect));
                }
            }
        } else {
            width = cw;
            height = ch;
        }
    }
    TRect rect{0, 0, width, height};
    // A picture larger than the control gets a negative offset, so its middle shows.
    if (center) rect = rect.Offset((cw - width) / 2, (ch - height) / 2);
    return rect;
}

TRect TImage::DestRect() {
    TGraphic* graphic = Picture.Graphic();
    int w = graphic ? graphic->Width() : 0;
    int h = graphic ? graphic->Height() : 0;
    return PictureDestRect(w, h, Width(), Height(), Stretch, Proportional, Center);
}

bool TImage::Opaque() {
    TGraphic* graphic = Picture.Graphic();
    if (!graphic) return false;
    graphic->SetTransparent(Transparent);
    if (graphic->Transparent()) return false;
    TRect dest = DestRect();
    return dest.Left <= 0 && dest.Top <= 0 && dest.Right >= Width() && dest.Bottom >= Height();
}

void TImage::Paint(TCanvas& canvas) {
    TGraphic* graphic = Picture.Graphic();
    if (!graphic) return;
    painting_ = true;
    // Clears the flag even when Draw throws; left set, it would make PictureChanged ignore every
    // later change.
    struct Reset { bool& flag; ~Reset() { flag = false; } } reset{painting_};
    graphic->Draw(canvas, DestRect().Offset(Left(), Top()));
}

void TImage::PictureChanged() {
    if (!painting_) Invalidate();
}
