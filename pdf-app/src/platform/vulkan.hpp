#pragma once
// The Vulkan loader, opened at run time: the program starts (and draws through OpenGL) on a
// machine without one. Every Vulkan function is reached through its vkGetInstanceProcAddr.
#include <memory>
#include <optional>

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>

namespace platform {

class VulkanLoader {
  public:
    // Nothing when no loader library is installed.
    static std::optional<VulkanLoader> open();
    PFN_vkGetInstanceProcAddr get_instance_proc_addr() const { return get_proc_; }

  private:
    struct Closer {
        void operator()(void *handle) const;
    };
    std::shared_ptr<void> library_;
    PFN_vkGetInstanceProcAddr get_proc_ = nullptr;
};

} // namespace platform
