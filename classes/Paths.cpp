/*
 * Resolves the /proc/self/exe link, falling back to a fixed relative name on failure.
 */
#include "classes/Paths.h"

#include <filesystem>
#include <system_error>

std::string ExecutablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("svoya-knopka") : path.string();
}
