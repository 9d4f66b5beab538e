// Reads a window description into a form.
//
// The description is text: the form's class line, its properties in order,
// then its controls bottom to top, each with its own properties:
//
//   form Form1: TForm1
//     Caption = "Своя кнопка"
//     ClientWidth = 141
//     control iPlayUp: TImage
//       Left = 8
//       Picture.Data = {0A544A504547496D616765...}
//       OnClick = iPlayUpClick
//     end
//   end
//
// Values are integers, "strings", identifiers, [sets] and {hex bytes}; '#'
// starts a comment. Anything truncated or malformed raises EReadError.
#pragma once

#include <cstdint>
#include <span>

#include "classes/Published.h"

class TForm;

void ReadWindowDescription(TForm& form, const TPublishedTable& published,
                           std::span<const std::uint8_t> description);
