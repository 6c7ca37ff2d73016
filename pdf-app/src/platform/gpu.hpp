#pragma once
// The GPU adapters of this machine, as the renderer choice at start-up sees them.
#include <string>
#include <vector>

namespace platform {

enum class DeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct Adapter {
    std::string backend; // "Vulkan"
    std::string name;
    DeviceType type = DeviceType::Other;
    bool operator==(const Adapter &) const = default;
};

// Vulkan's device type as this program names it. Takes VkPhysicalDeviceType's value.
DeviceType to_device_type(int vk_physical_device_type);

// "Other", "IntegratedGpu", "DiscreteGpu", "VirtualGpu", "Cpu".
const char *device_type_name(DeviceType type);

// Lists the Vulkan adapters through the Vulkan loader, loaded at run time: a machine without a
// loader (or without any driver) has no adapters. Everything the probe creates is released
// before it returns.
std::vector<Adapter> list_adapters();

} // namespace platform
