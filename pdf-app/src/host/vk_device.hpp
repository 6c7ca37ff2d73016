#pragma once
// The Vulkan instance, the window's surface and the logical device the renderer draws with.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/error.hpp"
#include "host/host.hpp"
#include "host/vk_api.hpp"
#include "platform/gpu.hpp"
#include "platform/vulkan.hpp"

struct GLFWwindow;

namespace host::vk {

// The adapter drawn with, as the renderer banner names it.
struct AdapterInfo {
    platform::Adapter adapter;
    std::string driver;      // VkPhysicalDeviceDriverProperties driverName
    std::string driver_info; // and driverInfo
};

// A buffer in host-visible, coherent memory, mapped whole from its making until it is freed:
// the renderer's vertex, index and read-back buffers and the textures' staging buffers.
struct HostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void *mapped = nullptr;
};

// An image bound to memory of its own: a texture's, or the off-screen frame's.
struct DeviceImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};

class Device {
  public:
    Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
    ~Device();

    Api api;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkPhysicalDeviceMemoryProperties memory{};
    AdapterInfo info;
    GLFWwindow *window = nullptr; // the surface's window

    // A memory type among `type_bits` with all of `flags`.
    std::optional<std::uint32_t> memory_type(std::uint32_t type_bits,
                                             VkMemoryPropertyFlags flags) const;
    // A host-visible buffer of `size` bytes for `usage`, bound and mapped; none when the device
    // cannot make one.
    std::optional<HostBuffer> make_host_buffer(VkDeviceSize size, VkBufferUsageFlags usage) const;
    // Frees whatever part of `b` exists and leaves it empty.
    void free_host_buffer(HostBuffer &b) const;
    // An image of `info` bound to device-local memory, or with `any_memory` to the first memory
    // type the image takes when none of them is device-local. Nothing is left when it fails.
    engine::Result<DeviceImage> make_device_image(const VkImageCreateInfo &info,
                                                  bool any_memory) const;

  private:
    friend struct DeviceMaker;
    std::optional<platform::VulkanLoader> loader_;
};

struct DeviceResult {
    std::unique_ptr<Device> device;
    // Why there is no device, when there is none.
    std::optional<engine::Error> error;
    // The selector found its adapter among the Vulkan ones (false without a selector).
    bool selector_matched = false;
};

// A one-level, single-sample 2D image of exclusive use with optimal tiling, starting undefined:
// every image the renderer makes is of this kind.
VkImageCreateInfo image_2d_info(VkFormat format, VkExtent2D extent, VkImageUsageFlags usage);
// A 2D view of the whole colour of such an image, its components unswizzled.
VkImageViewCreateInfo image_view_info(VkImage image, VkFormat format);

// Creates instance, surface, and a device on the adapter the selector picks (or the first in
// low-power order that can draw to the window). A window GLFW made without a GL context.
DeviceResult create_device(GLFWwindow *window, const GpuSetup::AdapterSelector &selector);

} // namespace host::vk
