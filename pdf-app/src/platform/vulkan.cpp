/*
 * Finds the Vulkan loader library and its entry function; open yields a loader only when both are
 * there.
 */
#include "platform/vulkan.hpp"

#include <dlfcn.h>

namespace platform {

void VulkanLoader::Closer::operator()(void *handle) const {
    if (handle)
        dlclose(handle);
}

std::optional<VulkanLoader> VulkanLoader::open() {
    void *handle = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        handle = dlopen("libvulkan.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::nullopt;
    VulkanLoader loader;
    // Owned before the lookup, so that the early return below also closes the library.
    loader.library_ = std::shared_ptr<void>(handle, Closer{});
    loader.get_proc_ =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(handle, "vkGetInstanceProcAddr"));
    if (!loader.get_proc_)
        return std::nullopt;
    return loader;
}

} // namespace platform
