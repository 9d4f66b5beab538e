// Where the program lives on disk.
#pragma once

#include <string>

// The running executable's full path.
std::string ExecutablePath();
