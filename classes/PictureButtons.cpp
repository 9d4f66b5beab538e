#include "classes/PictureButtons.h"

#include <string_view>

#include "classes/Forms.h"

TButtonLook TPictureButton::Look() const {
    if (Disabled->Visible()) return TButtonLook::Disabled;
    // Down pictures are never hidden: the down look shows once both
    // pictures above it are hidden.
    return Up->Visible() ? TButtonLook::Up : TButtonLook::Down;
}

TRect TPictureButton::BoundsRect() const { return Up->BoundsRect(); }

std::vector<TPictureButton> PictureButtonsOf(const TForm& form) {
    constexpr std::string_view prefix = "i", upSuffix = "Up";
    std::vector<TPictureButton> buttons;
    for (const auto& control : form.Controls()) {
        std::string_view name = control->Name();
        if (name.size() <= prefix.size() + upSuffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(upSuffix))
            continue;
        std::string button(name.substr(prefix.size(), name.size() - prefix.size() - upSuffix.size()));
        const TControl* down = form.FindControl(std::string(prefix) + button + "Down");
        const TControl* disabled = form.FindControl(std::string(prefix) + button + "Disable");
        if (down && disabled) buttons.push_back({button, down, control.get(), disabled});
    }
    return buttons;
}
