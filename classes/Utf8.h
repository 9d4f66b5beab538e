// UTF-8 text: case mapping and character boundaries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Lower and upper case of UTF-8 text for all of Unicode, whatever the process
// locale. Bytes that are not UTF-8 stay as they are.
std::string Utf8LowerCase(std::string_view text);
std::string Utf8UpperCase(std::string_view text);
// The bytes of the first character: 1 for a byte that starts no UTF-8 character.
std::size_t Utf8CharSize(std::string_view text);
