// The picture buttons of a form as assistive technology sees them: a name,
// a place and the look its shown pictures give it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "classes/Published.h"
#include "classes/Types.h"

class TControl;
class TForm;

// What a button shows: its topmost shown picture.
enum class TButtonLook { Up, Down, Disabled };

struct TPictureButton {
    std::string Name;
    const TControl* Down = nullptr;
    const TControl* Up = nullptr;
    const TControl* Disabled = nullptr;

    TButtonLook Look() const;
    // Where the button takes the mouse, in the form's client coordinates.
    TRect BoundsRect() const;
};

// The buttons the names give whose three controls the form has, in the
// order given.
std::vector<TPictureButton> PictureButtonsOf(const TForm& form,
                                             std::span<const TPictureButtonNames> names);
// The buttons the form's class table names.
std::vector<TPictureButton> PictureButtonsOf(const TForm& form);
