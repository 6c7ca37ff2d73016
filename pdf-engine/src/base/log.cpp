/*
 * Hands out named spdlog loggers that all write through one stdout sink, so every line has the
 * same UTC format. get() runs init() first, which does its setup once however many threads arrive
 * together.
 */
#include "engine/log.hpp"

#include <mutex>

#include <spdlog/cfg/env.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace engine::log {
namespace {
std::once_flag g_once;
std::shared_ptr<spdlog::sinks::sink> g_sink;
std::mutex g_mutex;
} // namespace

void init() {
    std::call_once(g_once, [] {
        g_sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        g_sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "%Y-%m-%dT%H:%M:%S.%fZ %5l %n: %v", spdlog::pattern_time_type::utc));
        spdlog::set_level(spdlog::level::info);
        for (auto target : {kEngine, kUnwrap, kLumora, kApp}) {
            auto l = std::make_shared<spdlog::logger>(std::string(target), g_sink);
            l->set_level(spdlog::level::info);
            spdlog::register_logger(l);
        }
        // SPDLOG_LEVEL: "debug", or per target "lumora=debug,pdf_engine::engine=warn".
        spdlog::cfg::load_env_levels();
    });
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    init();
    // Lookup and registration stay under one lock: register_logger throws when the name is already
    // taken.
    std::lock_guard lock(g_mutex);
    auto l = spdlog::get(std::string(target));
    if (!l) {
        l = std::make_shared<spdlog::logger>(std::string(target), g_sink);
        l->set_level(spdlog::default_logger()->level());
        spdlog::register_logger(l);
    }
    return l;
}

} // namespace engine::log
