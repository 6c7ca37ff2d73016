#include "updater/version.hpp"

namespace updater {
const char *const kVersion = "0.1.2";
} // namespace updater
