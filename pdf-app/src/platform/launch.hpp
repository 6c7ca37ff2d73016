// Handing something over to the desktop: running one of its commands.
#pragma once

#include <string>
#include <vector>

#include "engine/error.hpp"

namespace platform {

// Runs `argv` (the program, looked up in PATH, then its arguments) without a shell and waits
// until it ends. Success when it exits with 0; otherwise an error whose text says why.
engine::Status launch_uri(const std::vector<std::string> &argv);

// The desktop's settings command that lets the user choose the default program for PDF files,
// fixed when the program is built.
std::vector<std::string> default_apps_settings_command();

} // namespace platform
