#pragma once
// The text of an error toast for a failed action: the action, the file it was about and the
// whole chain of reasons, each said once.
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/error.hpp"

namespace app {

// "{action}: {path}: {reason}: {deeper reason}…". The engine's own contexts that only name the
// file again ("PDF öffnen: {path}", "Speichern: {path}") are left out, as is a message said
// before.
std::string failure_text(std::string_view action, const std::filesystem::path &path,
                         const engine::Error &error);
// "{action}: {reason}: {deeper reason}…", for a failure that is not about one file.
std::string failure_text(std::string_view action, const engine::Error &error);

} // namespace app
