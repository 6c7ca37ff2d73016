// Logging: one stdout sink, one named logger per target, level from SPDLOG_LEVEL (info by default).
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace engine::log {

inline constexpr std::string_view kEngine = "pdf_engine::engine";
inline constexpr std::string_view kUnwrap = "pdf_engine::unwrap";
inline constexpr std::string_view kLumora = "lumora";
inline constexpr std::string_view kApp = "lumora::app";

// Sets up the sink and the level filter; safe to call more than once.
void init();
// The logger of one target (created on first use, after init()).
std::shared_ptr<spdlog::logger> get(std::string_view target);

} // namespace engine::log
