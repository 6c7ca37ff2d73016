/*
 * Fills an Api in three steps that build on each other: load_global without an instance,
 * load_instance with one, load_device with a device made from it. A step goes through its whole
 * list even after a name was not found, and its result tells whether all required ones were.
 */
#include "host/vk_api.hpp"

namespace host::vk {

bool Api::load_global(PFN_vkGetInstanceProcAddr get_proc) {
    vkGetInstanceProcAddr = get_proc;
    if (!get_proc)
        return false;
    bool ok = true;
#define LUMORA_VK_LOAD(name)                                                                       \
    name = reinterpret_cast<PFN_##name>(get_proc(VK_NULL_HANDLE, #name));                          \
    ok = ok && name != nullptr;
    LUMORA_VK_GLOBAL(LUMORA_VK_LOAD)
#undef LUMORA_VK_LOAD
    return ok;
}

bool Api::load_instance(VkInstance instance) {
    bool ok = true;
#define LUMORA_VK_LOAD(name)                                                                       \
    name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(instance, #name));                   \
    ok = ok && name != nullptr;
    // The macro is defined a second time below, without the check: a null from the optional list
    // leaves ok as it was.
    LUMORA_VK_INSTANCE(LUMORA_VK_LOAD)
#undef LUMORA_VK_LOAD
#define LUMORA_VK_LOAD(name)                                                                       \
    name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(instance, #name));
    LUMORA_VK_INSTANCE_OPTIONAL(LUMORA_VK_LOAD)
#undef LUMORA_VK_LOAD
    return ok;
}

bool Api::load_device(VkDevice device) {
    bool ok = true;
#define LUMORA_VK_LOAD(name)                                                                       \
    name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name));                       \
    ok = ok && name != nullptr;
    LUMORA_VK_DEVICE(LUMORA_VK_LOAD)
#undef LUMORA_VK_LOAD
    return ok;
}

} // namespace host::vk
