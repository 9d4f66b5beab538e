#include "classes/Utf8.h"

#include <locale.h>
#include <wctype.h>

namespace {

struct DecodedChar {
    char32_t code;
    std::size_t size;  // 0: not a UTF-8 character
};

// One character from the start of text; overlong forms, surrogates and
// values past U+10FFFF do not count as characters.
DecodedChar DecodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (size == 0 || lead > 0xF4 || text.size() < size) return {0, 0};
    char32_t code = lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {0, 0};
        code = code << 6 | (byte(i) & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[size] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 0};
    return {code, size};
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += {char(0xC0 | code >> 6), char(0x80 | (code & 0x3F))};
    } else if (code < 0x10000) {
        out += {char(0xE0 | code >> 12), char(0x80 | (code >> 6 & 0x3F)), char(0x80 | (code & 0x3F))};
    } else {
        out += {char(0xF0 | code >> 18), char(0x80 | (code >> 12 & 0x3F)),
                char(0x80 | (code >> 6 & 0x3F)), char(0x80 | (code & 0x3F))};
    }
}

// The C library's Unicode tables, reached through a UTF-8 locale of our own so
// that the process locale (often "C") does not narrow them to ASCII.
locale_t Utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

enum class Case { Lower, Upper };

char32_t MapCase(char32_t code, Case to) {
    if (const locale_t locale = Utf8Locale())
        return char32_t(to == Case::Lower ? towlower_l(wint_t(code), locale)
                                          : towupper_l(wint_t(code), locale));
    // Without any UTF-8 locale, ASCII at least.
    if (to == Case::Lower && code >= 'A' && code <= 'Z') return code + ('a' - 'A');
    if (to == Case::Upper && code >= 'a' && code <= 'z') return code - ('a' - 'A');
    return code;
}

std::string MapUtf8(std::string_view text, Case to) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const DecodedChar c = DecodeUtf8(text);
        if (c.size == 0) {
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        AppendUtf8(out, MapCase(c.code, to));
        text.remove_prefix(c.size);
    }
    return out;
}

}  // namespace

std::string Utf8LowerCase(std::string_view text) { return MapUtf8(text, Case::Lower); }

std::string Utf8UpperCase(std::string_view text) { return MapUtf8(text, Case::Upper); }

std::size_t Utf8CharSize(std::string_view text) {
    if (text.empty()) return 0;
    const std::size_t size = DecodeUtf8(text).size;
    return size == 0 ? 1 : size;
}
