/*
 * Makes the choices of the Vulkan set-up from lists the caller has already queried: present mode,
 * surface format, image extent and the order of adapters to try. The functions call no Vulkan and
 * keep no state, so the same input gives the same answer. Where a wish cannot be met they mostly
 * fall back to something usable; an adapter selector that fails or matches nothing gives an error
 * instead.
 */
#include "host/gpu_choice.hpp"

#include <algorithm>

namespace host {
namespace {

bool offers(std::span<const VkPresentModeKHR> offered, VkPresentModeKHR mode) {
    return std::find(offered.begin(), offered.end(), mode) != offered.end();
}

int low_power_rank(platform::DeviceType type) {
    switch (type) {
    case platform::DeviceType::IntegratedGpu:
        return 0;
    case platform::DeviceType::DiscreteGpu:
        return 1;
    case platform::DeviceType::VirtualGpu:
        return 2;
    case platform::DeviceType::Other:
        return 3;
    case platform::DeviceType::Cpu:
        return 4;
    }
    // Reached by a value outside the enumerators above, which then ranks like Other.
    return 3;
}

} // namespace

VkPresentModeKHR choose_present_mode(PresentMode wanted,
                                     std::span<const VkPresentModeKHR> offered) {
    // Takes the modes in order of preference. FIFO needs no check, since Vulkan requires it of
    // every surface. For AutoNoVsync with FIFO and MAILBOX offered, IMMEDIATE is missing and
    // MAILBOX is taken.
    auto first_of = [&](std::initializer_list<VkPresentModeKHR> modes) {
        for (auto m : modes)
            if (offers(offered, m))
                return m;
        return VK_PRESENT_MODE_FIFO_KHR;
    };
    switch (wanted) {
    case PresentMode::Fifo:
        return VK_PRESENT_MODE_FIFO_KHR;
    case PresentMode::Mailbox:
        return first_of({VK_PRESENT_MODE_MAILBOX_KHR});
    case PresentMode::AutoNoVsync:
        return first_of({VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR});
    case PresentMode::AutoVsync:
        return first_of({VK_PRESENT_MODE_FIFO_RELAXED_KHR});
    }
    return VK_PRESENT_MODE_FIFO_KHR;
}

// An explicit Fifo or Mailbox gives false even on a CPU device; just the two automatic modes leave
// room for this path.
bool blit_through_shared_memory(platform::DeviceType type, PresentMode wanted) {
    return type == platform::DeviceType::Cpu &&
           (wanted == PresentMode::AutoVsync || wanted == PresentMode::AutoNoVsync);
}

std::optional<VkSurfaceFormatKHR>
choose_surface_format(std::span<const VkSurfaceFormatKHR> offered) {
    if (offered.empty())
        return std::nullopt;
    // A lone UNDEFINED entry means the surface has no preference, so the format is free to choose.
    if (offered.size() == 1 && offered[0].format == VK_FORMAT_UNDEFINED)
        return VkSurfaceFormatKHR{VK_FORMAT_B8G8R8A8_UNORM, offered[0].colorSpace};
    // The format loop is the outer one, so BGRA wins even when RGBA is listed before it.
    for (VkFormat f : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM})
        for (const auto &o : offered)
            if (o.format == f)
                return o;
    return offered[0];
}

std::vector<std::size_t> low_power_order(const std::vector<platform::Adapter> &adapters) {
    std::vector<std::size_t> order(adapters.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so adapters of one type keep their given order. Discrete, Cpu, Integrated rank 1, 4,
    // 0 and give the order 2, 0, 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return low_power_rank(adapters[a].type) < low_power_rank(adapters[b].type);
    });
    return order;
}

engine::Result<std::vector<std::size_t>>
adapter_candidates(const std::vector<platform::Adapter> &adapters,
                   const GpuSetup::AdapterSelector &selector) {
    if (!selector)
        return low_power_order(adapters);
    auto picked = selector(adapters);
    if (!picked)
        return std::unexpected(picked.error());
    // Gives a single candidate, with no other adapter to fall back on; of equal entries the first
    // is taken.
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i] == *picked)
            return std::vector<std::size_t>{i};
    return engine::fail("kein Adapter mit dem Namen '{}'", picked->name);
}

VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR &caps, int framebuffer_width,
                         int framebuffer_height) {
    // This special value means that the swapchain decides the size; otherwise the surface's own
    // extent must be used.
    if (caps.currentExtent.width != 0xFFFFFFFFu)
        return caps.currentExtent;
    // A negative size becomes 0 before the cast, as -1 would turn into 4294967295 and end at the
    // maximum. std::max(lo, hi) keeps the bounds ordered, which std::clamp requires. With bounds 1
    // and 4096, 5000 gives 4096 and 0 gives 1.
    auto clamp = [](int v, std::uint32_t lo, std::uint32_t hi) {
        const auto u = static_cast<std::uint32_t>(std::max(v, 0));
        return std::clamp(u, lo, std::max(lo, hi));
    };
    return {clamp(framebuffer_width, caps.minImageExtent.width, caps.maxImageExtent.width),
            clamp(framebuffer_height, caps.minImageExtent.height, caps.maxImageExtent.height)};
}

void to_rgba(VkFormat format, std::span<std::uint8_t> pixels) {
    const bool bgra = format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
    if (!bgra)
        return;
    // Swaps the first and third byte in place: 10, 20, 30, 255 becomes 30, 20, 10, 255. An
    // incomplete pixel at the end is left alone.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
}

} // namespace host
