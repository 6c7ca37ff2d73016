#pragma once
// The folder for what the program keeps for itself and can do without: journals and notes of
// saves, the baked fonts.
#include <filesystem>

namespace engine {

// "$XDG_CACHE_HOME/lumora", else "~/.cache/lumora"; empty without either.
std::filesystem::path user_cache_folder();

} // namespace engine
