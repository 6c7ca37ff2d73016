// The renderer choice at start-up: adapters and environment variables in, renderer,
// presentation mode and GALLIUM_DRIVER out.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/startup.hpp"
#include "platform/gpu.hpp"

namespace {

using host::PresentMode;
using host::RendererKind;
using platform::Adapter;
using platform::DeviceType;

// Checks startup::choose row by row with hand-made adapters, then the helpers that list, quote and
// select adapters. Only the last test depends on the machine: it feeds the probed adapter list
// into the same choice and compares the result with that list. Each row gets an Environment of its
// own, so nothing carries over from one case to the next.
const Adapter kRadeon{"Vulkan", "AMD Radeon RX 6600", DeviceType::DiscreteGpu};
const Adapter kIntel{"Vulkan", "Intel(R) UHD Graphics 620", DeviceType::IntegratedGpu};
const Adapter kLlvmpipe{"Vulkan", "llvmpipe (LLVM 15.0.6, 256 bits)", DeviceType::Cpu};

TEST(Startup, ChoiceTable) {
    struct Case {
        const char *name;
        std::vector<Adapter> adapters;
        startup::Environment env;
        RendererKind renderer;
        // Kept apart from the renderer because forcing breaks their link: with velk forced on the
        // Radeon, hardware stays true although the renderer is Velk.
        bool hardware;
        // True in exactly those rows that end in Velk with GALLIUM_DRIVER not already set, forced
        // Velk on real hardware included.
        bool set_gallium;
    };
    // Passing {} gives nullopt, an unset variable, which is not the same as an empty or blank
    // string.
    auto env = [](std::optional<std::string> adapter, std::optional<std::string> renderer,
                  bool gallium = false) {
        startup::Environment e;
        e.adapter = std::move(adapter);
        e.renderer = std::move(renderer);
        e.gallium_driver_set = gallium;
        return e;
    };
    // The filter is a plain substring, not trimmed: " Radeon" is found inside "AMD Radeon RX
    // 6600", but " Intel" is not in a name that begins with "Intel". A filter of blanks alone
    // counts as unset. An unknown renderer value falls back to the automatic choice, so "Zorv"
    // without adapters gives Velk and "velk " with the Radeon gives Zorv.
    const Case cases[] = {
        {"no adapters", {}, env({}, {}), RendererKind::Velk, false, true},
        {"only a CPU adapter", {kLlvmpipe}, env({}, {}), RendererKind::Velk, false, true},
        {"CPU adapter, GALLIUM_DRIVER set",
         {kLlvmpipe},
         env({}, {}, true),
         RendererKind::Velk,
         false,
         false},
        {"hardware adapter", {kLlvmpipe, kIntel}, env({}, {}), RendererKind::Zorv, true, false},
        {"filter matches", {kIntel, kRadeon}, env("Radeon", {}), RendererKind::Zorv, true, false},
        {"filter matches nothing", {kIntel}, env("Radeon", {}), RendererKind::Velk, false, true},
        {"filter only blanks", {kIntel}, env("   ", {}), RendererKind::Zorv, true, false},
        {"filter with leading blank",
         {kRadeon},
         env(" Radeon", {}),
         RendererKind::Zorv,
         true,
         false},
        {"filter with leading blank, no blank in name",
         {kIntel},
         env(" Intel", {}),
         RendererKind::Velk,
         false,
         true},
        {"filter is case-sensitive", {kRadeon}, env("radeon", {}), RendererKind::Velk, false, true},
        {"filter matches only a CPU adapter",
         {kLlvmpipe},
         env("llvmpipe", {}),
         RendererKind::Velk,
         false,
         true},
        {"velk forced", {kRadeon}, env({}, "velk"), RendererKind::Velk, true, true},
        {"zorv forced without hardware", {}, env({}, "zorv"), RendererKind::Zorv, false, false},
        {"capital letter ignored", {}, env({}, "Zorv"), RendererKind::Velk, false, true},
        {"trailing blank ignored", {kRadeon}, env({}, "velk "), RendererKind::Zorv, true, false},
    };
    for (const auto &c : cases) {
        // EXPECT_* lets the loop go on after a mismatch, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.name);
        const auto choice = startup::choose(c.adapters, c.env);
        EXPECT_EQ(choice.renderer, c.renderer);
        EXPECT_EQ(choice.hardware, c.hardware);
        EXPECT_EQ(choice.set_gallium_driver, c.set_gallium);
    }
}

TEST(Startup, PresentationMode) {
    struct Case {
        std::optional<std::string> value;
        PresentMode mode;
    };
    // Values match exactly, case and blanks included; whatever is not recognised ends in
    // AutoVsync, just like an unset variable.
    const Case cases[] = {
        {std::nullopt, PresentMode::AutoVsync}, {"fifo", PresentMode::Fifo},
        {"mailbox", PresentMode::Mailbox},      {"immediate", PresentMode::AutoNoVsync},
        {"Immediate", PresentMode::AutoVsync},  {"fifo ", PresentMode::AutoVsync},
        {"", PresentMode::AutoVsync},
    };
    for (const auto &c : cases) {
        // Shows nullopt as "(unset)" to keep it apart from the row with the empty string.
        SCOPED_TRACE(c.value.value_or("(unset)"));
        startup::Environment e;
        e.present = c.value;
        EXPECT_EQ(startup::choose({}, e).present, c.mode);
    }
}

TEST(Startup, AdapterTextsAndSelector) {
    const std::vector<Adapter> adapters{kLlvmpipe, kRadeon};
    // The list keeps the input order and includes CPU adapters.
    EXPECT_EQ(startup::describe_adapters(adapters),
              (std::vector<std::string>{"Vulkan/llvmpipe (LLVM 15.0.6, 256 bits)/Cpu",
                                        "Vulkan/AMD Radeon RX 6600/DiscreteGpu"}));
    EXPECT_EQ(startup::quoted_list({"a", "b"}), "[\"a\", \"b\"]");
    EXPECT_EQ(startup::quoted_list({}), "[]");

    // A bare "llvm" is enough, as part of the name. In the table above, a filter that matches only
    // this adapter still counts as no hardware.
    auto cpu = startup::select_adapter(adapters, "llvm"); // the selector keeps CPU adapters
    // ASSERT ends the test here, before an empty result is dereferenced.
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->name, kLlvmpipe.name);
    auto none = startup::select_adapter(adapters, "NVIDIA");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "kein Adapter mit 'NVIDIA'");
}

// On this machine: the real probe's choice agrees with the adapters it listed.
TEST(Startup, RealProbeAgreesWithItsList) {
    const auto adapters = platform::list_adapters();
    // Worked out independently of choose; an empty list leaves it false, so Velk is expected.
    bool hardware = false;
    for (const auto &a : adapters)
        hardware = hardware || a.type != DeviceType::Cpu;
    const auto choice = startup::choose(adapters, startup::Environment{});
    EXPECT_EQ(choice.hardware, hardware);
    EXPECT_EQ(choice.renderer, hardware ? RendererKind::Zorv : RendererKind::Velk);
}

} // namespace
