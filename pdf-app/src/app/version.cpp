#include "app/version.hpp"

namespace app {
const char* const kVersion = "0.1.2";
} // namespace app
