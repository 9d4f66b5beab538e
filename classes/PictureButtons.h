// The picture buttons of a form as assistive technology sees them: a name,
// a place and the look its shown pictures give it.
#pragma once

#include <string>
#include <vector>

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

// Every stack of three controls named i<Name>Down, i<Name>Up and
// i<Name>Disable, in the stacking order of their up pictures.
std::vector<TPictureButton> PictureButtonsOf(const TForm& form);
