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
// starts a comment. Anything truncated or malformed, any integer out of its
// range and any published member without its control raises EReadError.
#pragma once

#include <cstdint>
#include <span>

#include "classes/Published.h"

class TForm;

// The largest place, size, font height or resolution a description may give:
// X11's 16-bit window geometry, and small enough that an edge scaled by a
// measured text height of up to the same value still fits an int. Scaling
// holds the scaled places and sizes to the same limits.
constexpr int kMaxExtent = 32767;

// Every published member must be bound to exactly one control of its name,
// so the handlers never meet an empty member.
void ReadWindowDescription(TForm& form, const TPublishedTable& published,
                           std::span<const std::uint8_t> description);
