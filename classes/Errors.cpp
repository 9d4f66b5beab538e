/*
 * Builds error texts: a JPEG code becomes a message, and a message gets its closing full stop.
 */
#include "classes/Errors.h"

#include <cstdio>

Exception::Exception(std::string message, std::source_location where)
    : message_(std::move(message)), where_(where) {}

static std::string JpegMessage(int code) {
    char text[32];
    std::snprintf(text, sizeof text, "JPEG error #%d", code);
    return text;
}

EJPEG::EJPEG(int code, std::source_location where)
    : EInvalidGraphic(JpegMessage(code), where), code_(code) {}

std::string WithFullStop(const std::string& message) {
    // Where char is signed, a UTF-8 last byte would otherwise compare as negative.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}
