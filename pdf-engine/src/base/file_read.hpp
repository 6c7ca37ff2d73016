// Opening the user's files for reading.
//
// A path the user names may be anything: a pipe, a device, a socket or a folder. Opening a pipe
// for reading waits for a writer, which would stop the engine thread (and with it every window
// request) for good, so the file is opened without waiting and refused unless it is a regular
// file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/error.hpp"

namespace engine {

// A descriptor of the regular file at `path`, for blocking reads; the caller closes it. Fails
// with "ist ein Ordner", "ist keine Datei" or the system's text.
Result<int> open_for_reading(const std::filesystem::path &path);

// The whole regular file at `path`; fails with "Datei nicht lesbar: {}" and the reason.
Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path &path);

} // namespace engine
