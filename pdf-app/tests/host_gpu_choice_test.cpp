// The Vulkan renderer's choices over fake surfaces and adapter lists.
#include <gtest/gtest.h>

#include "host/gpu_choice.hpp"
#include "main/startup.hpp"

namespace {

using host::PresentMode;
using platform::Adapter;
using platform::DeviceType;

// Runs the choices made for Vulkan over plain tables, so no instance, device or window is created.
// The tests share the four present-mode shorthands below and nothing else, so they can run in any
// order. Within a test, a table of rows holds input and expected result, one loop calls the host
// function for each row, and the row's name goes into a trace that shows up when a check fails.
// Adapter filtering also passes through the startup code, wrapped as a selector that the host
// calls.
constexpr auto kImmediate = VK_PRESENT_MODE_IMMEDIATE_KHR;
constexpr auto kMailbox = VK_PRESENT_MODE_MAILBOX_KHR;
constexpr auto kFifo = VK_PRESENT_MODE_FIFO_KHR;
constexpr auto kRelaxed = VK_PRESENT_MODE_FIFO_RELAXED_KHR;

TEST(GpuChoice, PresentModeFollowsTheWishAndWhatTheSurfaceOffers) {
    // FIFO is in all four lists because Vulkan requires a surface to support it. That makes it the
    // fallback the expected values below can count on.
    const std::vector<VkPresentModeKHR> all = {kImmediate, kMailbox, kFifo, kRelaxed};
    const std::vector<VkPresentModeKHR> only_fifo = {kFifo};
    const std::vector<VkPresentModeKHR> no_immediate = {kFifo, kMailbox};
    const std::vector<VkPresentModeKHR> immediate_fifo = {kFifo, kImmediate};
    struct Case {
        const char *name;
        PresentMode wanted;
        std::vector<VkPresentModeKHR> offered;
        VkPresentModeKHR expected;
    };
    // AutoNoVsync takes immediate, then mailbox, then FIFO; AutoVsync takes relaxed FIFO, then
    // FIFO. A mode asked for by name goes straight to FIFO when it is missing: Mailbox over {FIFO,
    // immediate} gives FIFO, since immediate could tear. The order of the offered list does not
    // decide: AutoNoVsync over {FIFO, mailbox} gives mailbox, though FIFO comes first.
    const Case cases[] = {
        {"fifo, all offered", PresentMode::Fifo, all, kFifo},
        {"mailbox, all offered", PresentMode::Mailbox, all, kMailbox},
        {"no vsync, all offered", PresentMode::AutoNoVsync, all, kImmediate},
        {"vsync, all offered", PresentMode::AutoVsync, all, kRelaxed},
        {"fifo, only fifo", PresentMode::Fifo, only_fifo, kFifo},
        {"mailbox, only fifo", PresentMode::Mailbox, only_fifo, kFifo},
        {"no vsync, only fifo", PresentMode::AutoNoVsync, only_fifo, kFifo},
        {"vsync, only fifo", PresentMode::AutoVsync, only_fifo, kFifo},
        {"no vsync falls back to mailbox", PresentMode::AutoNoVsync, no_immediate, kMailbox},
        {"mailbox is not replaced by immediate", PresentMode::Mailbox, immediate_fifo, kFifo},
        {"vsync never takes immediate", PresentMode::AutoVsync, immediate_fifo, kFifo},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::choose_present_mode(c.wanted, c.offered), c.expected);
    }
}

TEST(GpuChoice, OnlyTheCpuAdapterWithoutANamedModeCopiesThroughSharedMemory) {
    struct Case {
        const char *name;
        DeviceType type;
        PresentMode wanted;
        bool blit;
    };
    // Two conditions must hold together for true: the type is Cpu and the mode is one of the two
    // automatic ones. Naming Fifo or Mailbox turns the copy off even on the CPU adapter, and the
    // remaining types give false with either automatic mode.
    const Case cases[] = {
        {"cpu, default vsync", DeviceType::Cpu, PresentMode::AutoVsync, true},
        {"cpu, no vsync", DeviceType::Cpu, PresentMode::AutoNoVsync, true},
        {"cpu, fifo by name", DeviceType::Cpu, PresentMode::Fifo, false},
        {"cpu, mailbox by name", DeviceType::Cpu, PresentMode::Mailbox, false},
        {"integrated, default vsync", DeviceType::IntegratedGpu, PresentMode::AutoVsync, false},
        {"integrated, no vsync", DeviceType::IntegratedGpu, PresentMode::AutoNoVsync, false},
        {"discrete, default vsync", DeviceType::DiscreteGpu, PresentMode::AutoVsync, false},
        {"discrete, no vsync", DeviceType::DiscreteGpu, PresentMode::AutoNoVsync, false},
        {"virtual, default vsync", DeviceType::VirtualGpu, PresentMode::AutoVsync, false},
        {"other, default vsync", DeviceType::Other, PresentMode::AutoVsync, false},
        {"other, no vsync", DeviceType::Other, PresentMode::AutoNoVsync, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::blit_through_shared_memory(c.type, c.wanted), c.blit);
    }
}

TEST(GpuChoice, SurfaceFormatIsPlainBgraByName) {
    constexpr auto kNonLinear = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    constexpr auto kP3 = VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT;
    struct Case {
        const char *name;
        std::vector<VkSurfaceFormatKHR> offered;
        std::optional<VkFormat> format;
        // Last and with a default, so that just the row expecting another colour space has to
        // spell it out. It is not compared when no format is expected.
        VkColorSpaceKHR space = kNonLinear;
    };
    // UNORM wins over SRGB even when SRGB is listed first, and BGRA wins over RGBA in either
    // position. A single UNDEFINED entry means the surface has no preference, so BGRA is chosen
    // although it is not listed. If neither plain format is there, the offered one is taken along
    // with its own colour space, here P3.
    const Case cases[] = {
        {"srgb listed first",
         {{VK_FORMAT_B8G8R8A8_SRGB, kNonLinear}, {VK_FORMAT_B8G8R8A8_UNORM, kNonLinear}},
         VK_FORMAT_B8G8R8A8_UNORM},
        {"rgba when bgra is missing",
         {{VK_FORMAT_R8G8B8A8_SRGB, kNonLinear}, {VK_FORMAT_R8G8B8A8_UNORM, kNonLinear}},
         VK_FORMAT_R8G8B8A8_UNORM},
        {"bgra before rgba",
         {{VK_FORMAT_R8G8B8A8_UNORM, kNonLinear}, {VK_FORMAT_B8G8R8A8_UNORM, kNonLinear}},
         VK_FORMAT_B8G8R8A8_UNORM},
        {"anything goes", {{VK_FORMAT_UNDEFINED, kNonLinear}}, VK_FORMAT_B8G8R8A8_UNORM},
        {"only something else",
         {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, kP3}},
         VK_FORMAT_A2B10G10R10_UNORM_PACK32,
         kP3},
        {"nothing offered", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = host::choose_surface_format(c.offered);
        // An ASSERT, because the block below dereferences both optionals. Once they are known to
        // agree, testing got alone is enough.
        ASSERT_EQ(got.has_value(), c.format.has_value());
        if (got) {
            EXPECT_EQ(got->format, *c.format);
            EXPECT_EQ(got->colorSpace, c.space);
        }
    }
}

TEST(GpuChoice, AdaptersAreTriedLowPowerFirstOrAsTheFilterPicks) {
    // Deliberately unsorted, with the CPU adapter first and the two integrated ones apart.
    // Expected results are indices into this list, so moving an entry changes the numbers in the
    // rows.
    const std::vector<Adapter> adapters = {
        {"Vulkan", "llvmpipe (LLVM 15.0.6, 256 bits)", DeviceType::Cpu},
        {"Vulkan", "Radeon RX 7600", DeviceType::DiscreteGpu},
        {"Vulkan", "Mystery", DeviceType::Other},
        {"Vulkan", "Intel(R) UHD Graphics 620", DeviceType::IntegratedGpu},
        {"Vulkan", "virgl", DeviceType::VirtualGpu},
        {"Vulkan", "Second Intel", DeviceType::IntegratedGpu},
    };
    auto filter = [](std::string text) -> host::GpuSetup::AdapterSelector {
        // The text is captured by value because the selector is stored in a row and called long
        // after filter has returned.
        return [text](const std::vector<Adapter> &listed) {
            return startup::select_adapter(listed, text);
        };
    };
    struct Case {
        const char *name;
        host::GpuSetup::AdapterSelector selector;
        std::vector<std::size_t> expected;
        std::string error;
    };
    // Without a filter the order is integrated (3, 5), discrete (1), virtual (4), other (2), CPU
    // (0), and equals keep their listed order. With a filter there is one candidate and no
    // fallback: "Intel" also matches 5, but just 3 comes back. A filter that matches nothing is an
    // error, not an empty list.
    const Case cases[] = {
        {"no filter", nullptr, {3, 5, 1, 4, 2, 0}, ""},
        {"filter names the CPU adapter", filter("llvmpipe"), {0}, ""},
        {"filter picks the first match", filter("Intel"), {3}, ""},
        {"filter is case-sensitive", filter("radeon"), {}, "kein Adapter mit 'radeon'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = host::adapter_candidates(adapters, c.selector);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(*got, c.expected);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message(), c.error);
        }
    }
    EXPECT_TRUE(host::low_power_order({}).empty());
}

TEST(GpuChoice, ExtentFollowsTheSurfaceUnlessItLeavesItToUs) {
    struct Case {
        const char *name;
        VkExtent2D current, min, max;
        int fb_w, fb_h;
        VkExtent2D expected;
    };
    // A current extent of 0xFFFFFFFF is Vulkan's marker that the swapchain sets the size. Only
    // then does the framebuffer size count, clamped per axis: 50 x 920 within 100..2000 and
    // 100..800 becomes 100 x 800. Otherwise the current extent wins, so 1440 x 920 is ignored in
    // the first row, and a minimised window's 0 x 0 comes through as it is.
    const Case cases[] = {
        {"surface decides", {1280, 860}, {1, 1}, {4096, 4096}, 1440, 920, {1280, 860}},
        {"left to us", {0xFFFFFFFFu, 0xFFFFFFFFu}, {1, 1}, {4096, 4096}, 1440, 920, {1440, 920}},
        {"clamped", {0xFFFFFFFFu, 0xFFFFFFFFu}, {100, 100}, {2000, 800}, 50, 920, {100, 800}},
        {"minimised", {0, 0}, {0, 0}, {4096, 4096}, 0, 0, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VkSurfaceCapabilitiesKHR caps{};
        caps.currentExtent = c.current;
        caps.minImageExtent = c.min;
        caps.maxImageExtent = c.max;
        const auto got = host::choose_extent(caps, c.fb_w, c.fb_h);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
}

TEST(GpuChoice, ReadBackPixelsBecomeRgba) {
    struct Case {
        const char *name;
        VkFormat format;
        std::vector<std::uint8_t> in, out;
    };
    // Bytes 0 and 2 of each four-byte pixel change places and alpha stays: 1 2 3 4 becomes 3 2 1
    // 4. The second pixel shows that the swap is repeated per pixel.
    const Case cases[] = {
        {"bgra swapped",
         VK_FORMAT_B8G8R8A8_UNORM,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {3, 2, 1, 4, 7, 6, 5, 8}},
        {"rgba kept", VK_FORMAT_R8G8B8A8_UNORM, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"empty", VK_FORMAT_B8G8R8A8_UNORM, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The conversion works in place, so it gets a copy and the row stays as written.
        auto px = c.in;
        host::to_rgba(c.format, px);
        EXPECT_EQ(px, c.out);
    }
}

} // namespace
