// A form class's table of published members and methods, so that a window
// description can bind its controls and events by name.
#pragma once

#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include "classes/Types.h"

class TForm;
class TImage;

struct TPublishedField {
    std::string_view Name;
    std::function<TImage*&(TForm&)> Address;
};

struct TPublishedMethod {
    std::string_view Name;
    // Makes the event that calls the method on the given form.
    std::variant<std::function<TNotifyEvent(TForm&)>, std::function<TMouseEvent(TForm&)>> Bind;
};

// The three controls that make one picture button, by name, bottom to top.
struct TPictureButtonNames {
    std::string_view Button;
    std::string_view Down, Up, Disabled;
};

struct TPublishedTable {
    std::string_view ClassName;
    std::vector<TPublishedField> Fields;
    std::vector<TPublishedMethod> Methods;
    // What assistive technology reads as buttons: the library names no
    // control of its own.
    std::vector<TPictureButtonNames> PictureButtons;

    const TPublishedField* FindField(std::string_view name) const;
    const TPublishedMethod* FindMethod(std::string_view name) const;
};

template <class F>
TPublishedField PublishedField(std::string_view name, TImage* F::*member) {
    return {name, [member](TForm& form) -> TImage*& { return static_cast<F&>(form).*member; }};
}

template <class F>
TPublishedMethod PublishedMethod(std::string_view name, void (F::*method)(TObject*)) {
    return {name, std::function<TNotifyEvent(TForm&)>([method](TForm& form) -> TNotifyEvent {
                return [&form, method](TObject* sender) { (static_cast<F&>(form).*method)(sender); };
            })};
}

template <class F>
TPublishedMethod PublishedMethod(std::string_view name,
                                 void (F::*method)(TObject*, TMouseButton, TShiftState, int, int)) {
    return {name, std::function<TMouseEvent(TForm&)>([method](TForm& form) -> TMouseEvent {
                return [&form, method](TObject* sender, TMouseButton button, TShiftState shift,
                                       int x, int y) {
                    (static_cast<F&>(form).*method)(sender, button, shift, x, y);
                };
            })};
}
