#pragma once

namespace updater {
// The program's version as shown in the About box and sent with update checks.
extern const char *const kVersion;
} // namespace updater
