// Data embedded in the executable at build time, found by name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct TResource {
    std::string_view Name;
    std::span<const std::uint8_t> Data;
};

// Defined by the build's generated resource file.
std::span<const TResource> EmbeddedResources();

// Raises EResNotFound when there is no resource of that name.
std::span<const std::uint8_t> FindResource(std::string_view name);
bool HasResource(std::string_view name);
