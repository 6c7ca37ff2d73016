#pragma once
// The Vulkan renderer's choices that depend only on what the driver offers: presentation mode,
// swapchain format, the order in which adapters are tried, and how read-back pixels become RGBA.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>

#include "engine/error.hpp"
#include "host/host.hpp"
#include "platform/gpu.hpp"

namespace host {

// Fifo: FIFO. Mailbox: MAILBOX, else FIFO. AutoNoVsync: IMMEDIATE, else MAILBOX, else FIFO.
// AutoVsync: FIFO_RELAXED, else FIFO. FIFO is always there, so it is the last resort.
VkPresentModeKHR choose_present_mode(PresentMode wanted, std::span<const VkPresentModeKHR> offered);

// Whether frames skip the swapchain and reach the window as a copy through X11 shared memory.
// Only for the CPU adapter: its driver's present without DRI3 pushes every frame through the X
// socket and waits for the server, which costs more than drawing the frame. Such a copy has no
// vertical sync (a virtual display has none anyway), so FIFO and mailbox asked for by name
// keep the swapchain; every GPU keeps it whatever was asked.
bool blit_through_shared_memory(platform::DeviceType type, PresentMode wanted);

// B8G8R8A8_UNORM when offered (looked up by name: drivers may list an SRGB format first, which
// would make the colours differ from OpenGL's), else R8G8B8A8_UNORM, else the first one. A
// single UNDEFINED entry leaves the choice to us. Nothing when the surface offers no format.
std::optional<VkSurfaceFormatKHR>
choose_surface_format(std::span<const VkSurfaceFormatKHR> offered);

// Indices into `adapters`, in the order the renderer tries them without a filter: integrated,
// discrete, virtual, other, CPU; equal kinds keep their enumeration order.
std::vector<std::size_t> low_power_order(const std::vector<platform::Adapter> &adapters);

// The adapters to try: with a selector only the one it picks (its error when it picks none),
// else all in low-power order.
engine::Result<std::vector<std::size_t>>
adapter_candidates(const std::vector<platform::Adapter> &adapters,
                   const GpuSetup::AdapterSelector &selector);

// The swapchain image size: the surface's current extent, or when the surface leaves it to us
// (0xFFFFFFFF), the framebuffer size clamped to the surface's limits.
VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR &caps, int framebuffer_width,
                         int framebuffer_height);

// Turns pixels read back from a swapchain image of `format` into RGBA in place.
void to_rgba(VkFormat format, std::span<std::uint8_t> pixels);

} // namespace host
