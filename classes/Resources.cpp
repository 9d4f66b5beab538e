/*
 * Finds embedded resources by exact name with a linear scan in which the first match wins; for an
 * unknown name FindResource throws, while HasResource returns false.
 */
#include "classes/Resources.h"

#include <string>

#include "classes/Errors.h"

static const TResource* Lookup(std::string_view name) {
    for (const TResource& resource : EmbeddedResources())
        if (resource.Name == name) return &resource;
    return nullptr;
}

std::span<const std::uint8_t> FindResource(std::string_view name) {
    if (const TResource* resource = Lookup(name)) return resource->Data;
    throw EResNotFound("Resource " + std::string(name) + " not found");
}

bool HasResource(std::string_view name) { return Lookup(name) != nullptr; }
