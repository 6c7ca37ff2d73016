#pragma once
// The start-up decisions before the window opens: which adapter, renderer and presentation
// mode, from the adapter list and the environment. Pure functions over their inputs.
#include <optional>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "host/host.hpp"
#include "platform/gpu.hpp"

namespace startup {

// The environment variables start-up reads, as read once from the process environment. A
// value that is not UTF-8 counts as unset for the three whose value is used.
struct Environment {
    std::optional<std::string> adapter;  // LUMORA_ADAPTER
    std::optional<std::string> renderer; // LUMORA_RENDERER
    std::optional<std::string> present;  // LUMORA_PRESENT
    bool gallium_driver_set = false;     // GALLIUM_DRIVER
    bool autotest_set = false;           // LUMORA_AUTOTEST
};

Environment read_environment();

// The adapter filter: present when the value is not empty after trimming white space; kept
// untrimmed.
std::optional<std::string> adapter_filter(const std::optional<std::string> &value);

struct Choice {
    host::RendererKind renderer = host::RendererKind::Velk;
    bool hardware = false;
    host::PresentMode present = host::PresentMode::AutoVsync;
    // GALLIUM_DRIVER is to be set to "llvmpipe".
    bool set_gallium_driver = false;
};

// True when a non-CPU adapter (matching the filter, when there is one) is listed.
bool hardware_adapter_found(const std::vector<platform::Adapter> &adapters,
                            const std::optional<std::string> &filter);
host::PresentMode present_mode(const std::optional<std::string> &value);
Choice choose(const std::vector<platform::Adapter> &adapters, const Environment &env);

// "{backend}/{name}/{device type}" per adapter, in enumeration order.
std::vector<std::string> describe_adapters(const std::vector<platform::Adapter> &adapters);
// ["a", "b"]: the list as the log line writes it.
std::string quoted_list(const std::vector<std::string> &items);

// The first adapter whose name contains the filter (case-sensitive; CPU adapters included);
// fails with "kein Adapter mit '{}'".
engine::Result<platform::Adapter> select_adapter(const std::vector<platform::Adapter> &adapters,
                                                 const std::string &filter);

} // namespace startup
