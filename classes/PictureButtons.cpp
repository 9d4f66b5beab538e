/*
 * Groups a form's controls into buttons by looking up three names for each, then reads a button's
 * look and place live from those controls. The entries hold plain pointers, so they are usable
 * only while the form's controls exist.
 */
#include "classes/PictureButtons.h"

#include "classes/Forms.h"

TButtonLook TPictureButton::Look() const {
    if (Disabled->Visible()) return TButtonLook::Disabled;
    // Down pictures are never hidden: the down look shows once both
    // pictures above it are hidden.
    return Up->Visible() ? TButtonLook::Up : TButtonLook::Down;
}

TRect TPictureButton::BoundsRect() const { return Up->BoundsRect(); }

std::vector<TPictureButton> PictureButtonsOf(const TForm& form,
                                             std::span<const TPictureButtonNames> names) {
    std::vector<TPictureButton> buttons;
    for (const TPictureButtonNames& button : names) {
        const TControl* down = form.FindControl(button.Down);
        const TControl* up = form.FindControl(button.Up);
        const TControl* disabled = form.FindControl(button.Disabled);
        // A name the form lacks drops the whole button, so the result may be shorter than names.
        if (down && up && disabled) buttons.push_back({std::string(button.Button), down, up, disabled});
    }
    return buttons;
}

std::vector<TPictureButton> PictureButtonsOf(const TForm& form) {
    const TPublishedTable* table = form.ClassTable();
    if (!table) return {};
    return PictureButtonsOf(form, table->PictureButtons);
}
