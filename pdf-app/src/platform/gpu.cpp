/*
 * Probes Vulkan anew on each call and returns the devices found as plain values. list_adapters
 * opens the loader, creates a temporary instance and turns each physical device's properties into
 * an Adapter, with to_device_type mapping the type. A failure at one of its checks gives an empty
 * list, so a caller cannot tell a missing loader from a machine without devices.
 */
#include "platform/gpu.hpp"

#include <memory>

#include "platform/vulkan.hpp"

namespace platform {

DeviceType to_device_type(int t) {
    switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return DeviceType::Cpu;
    default:
        return DeviceType::Other;
    }
}

const char *device_type_name(DeviceType type) {
    switch (type) {
    case DeviceType::IntegratedGpu:
        return "IntegratedGpu";
    case DeviceType::DiscreteGpu:
        return "DiscreteGpu";
    case DeviceType::VirtualGpu:
        return "VirtualGpu";
    case DeviceType::Cpu:
        return "Cpu";
    // Leaves the switch for the return below, which also catches a value outside the enum.
    case DeviceType::Other:
        break;
    }
    return "Other";
}

std::vector<Adapter> list_adapters() {
    // Declared before `instance` and so destroyed after it: the loader is still there when the
    // deleter calls vkDestroyInstance.
    const auto loader = VulkanLoader::open();
    if (!loader)
        return {};
    const auto get_proc = loader->get_instance_proc_addr();
    // vkCreateInstance is looked up with a null instance because none exists yet; the later
    // lookups pass `raw`.
    auto create_instance =
        reinterpret_cast<PFN_vkCreateInstance>(get_proc(nullptr, "vkCreateInstance"));
    if (!create_instance)
        return {};

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "lumora";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkInstance raw = VK_NULL_HANDLE;
    if (create_instance(&info, nullptr, &raw) != VK_SUCCESS || raw == VK_NULL_HANDLE)
        return {};
    auto destroy_instance =
        reinterpret_cast<PFN_vkDestroyInstance>(get_proc(raw, "vkDestroyInstance"));
    auto deleter = [destroy_instance](VkInstance i) {
        if (destroy_instance)
            destroy_instance(i, nullptr);
    };
    // Owns the instance from here on, so that each early return below releases it too.
    std::unique_ptr<std::remove_pointer_t<VkInstance>, decltype(deleter)> instance(raw, deleter);

    auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
        get_proc(raw, "vkEnumeratePhysicalDevices"));
    auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
        get_proc(raw, "vkGetPhysicalDeviceProperties"));
    if (!enumerate || !properties)
        return {};
    std::uint32_t count = 0;
    if (enumerate(raw, &count, nullptr) != VK_SUCCESS || count == 0)
        return {};
    std::vector<VkPhysicalDevice> devices(count);
    // Only negative results are errors. VK_INCOMPLETE is positive and means that more devices
    // exist than `count` had room for; the ones written are still used.
    if (enumerate(raw, &count, devices.data()) < 0)
        return {};
    // The second call writes back how many it filled in: with 3 announced and 2 written, the list
    // shrinks to 2.
    devices.resize(count);

    std::vector<Adapter> out;
    for (auto d : devices) {
        VkPhysicalDeviceProperties p{};
        properties(d, &p);
        out.push_back({"Vulkan", p.deviceName, to_device_type(p.deviceType)});
    }
    return out;
}

} // namespace platform
