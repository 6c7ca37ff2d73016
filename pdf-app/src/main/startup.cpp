/*
 * Turns the environment variables and the adapter list into the renderer, the presentation mode
 * and the driver setting. read_environment takes one snapshot, and choose combines it with the
 * adapters. The filter from adapter_filter also serves select_adapter, whose matching is wider
 * because it accepts CPU adapters. The decisions change no process state: setting GALLIUM_DRIVER
 * is left to the caller.
 */
#include "main/startup.hpp"
#include "engine/utf8.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace startup {
namespace {

std::optional<std::string> text_var(const char *name) {
    const char *v = std::getenv(name);
    if (!v || !engine::is_valid_utf8(v))
        return std::nullopt;
    // Copied, because the pointer from getenv may stop being valid once the environment is
    // changed.
    return std::string(v);
}

} // namespace

Environment read_environment() {
    Environment env;
    env.adapter = text_var("LUMORA_ADAPTER");
    env.renderer = text_var("LUMORA_RENDERER");
    env.present = text_var("LUMORA_PRESENT");
    // Presence alone counts here and below, so a variable set to an empty value is still set.
    env.gallium_driver_set = std::getenv("GALLIUM_DRIVER") != nullptr;
    env.autotest_set = std::getenv("LUMORA_AUTOTEST") != nullptr;
    return env;
}

std::optional<std::string> adapter_filter(const std::optional<std::string> &value) {
    if (!value)
        return std::nullopt;
    // An empty filter would be found in every adapter name, so a blank value means no filter.
    if (!engine::is_valid_utf8(*value) || engine::only_white_space(*value))
        return std::nullopt;
    return value;
}

bool hardware_adapter_found(const std::vector<platform::Adapter> &adapters,
                            const std::optional<std::string> &filter) {
    for (const auto &a : adapters) {
        if (a.type == platform::DeviceType::Cpu)
            continue;
        // A filter that matches only a CPU adapter therefore yields false, although select_adapter
        // would return that adapter.
        if (!filter || a.name.find(*filter) != std::string::npos)
            return true;
    }
    return false;
}

host::PresentMode present_mode(const std::optional<std::string> &value) {
    // An unset value equals none of the literals and falls through to AutoVsync, as does another
    // spelling such as "FIFO".
    if (value == "fifo")
        return host::PresentMode::Fifo;
    if (value == "mailbox")
        return host::PresentMode::Mailbox;
    if (value == "immediate")
        return host::PresentMode::AutoNoVsync;
    return host::PresentMode::AutoVsync;
}

Choice choose(const std::vector<platform::Adapter> &adapters, const Environment &env) {
    Choice c;
    c.hardware = hardware_adapter_found(adapters, adapter_filter(env.adapter));
    c.renderer = c.hardware ? host::RendererKind::Zorv : host::RendererKind::Velk;
    // An unknown value keeps the choice made from the adapters. The override leaves `hardware` as
    // found.
    if (env.renderer == "zorv")
        c.renderer = host::RendererKind::Zorv;
    else if (env.renderer == "velk")
        c.renderer = host::RendererKind::Velk;
    // Decided after the override, since it depends on the final renderer: with a GPU listed,
    // "velk" requested and GALLIUM_DRIVER unset, this is true.
    c.set_gallium_driver = c.renderer == host::RendererKind::Velk && !env.gallium_driver_set;
    c.present = present_mode(env.present);
    return c;
}

std::vector<std::string> describe_adapters(const std::vector<platform::Adapter> &adapters) {
    std::vector<std::string> out;
    for (const auto &a : adapters)
        out.push_back(
            fmt::format("{}/{}/{}", a.backend, a.name, platform::device_type_name(a.type)));
    return out;
}

std::string quoted_list(const std::vector<std::string> &items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ", ";
        out += '"';
        for (char c : items[i]) {
            // Escaped so that a quote inside a name does not end the item early: a"b is written as
            // "a\"b".
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

engine::Result<platform::Adapter> select_adapter(const std::vector<platform::Adapter> &adapters,
                                                 const std::string &filter) {
    for (const auto &a : adapters)
        if (a.name.find(filter) != std::string::npos)
            return a;
    return engine::fail("kein Adapter mit '{}'", filter);
}

} // namespace startup
