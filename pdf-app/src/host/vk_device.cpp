/*
 * Brings up Vulkan for one window and makes buffers and images with memory of their own.
 * create_device fills a single Device stage by stage, and the Api functions loaded at one stage
 * serve the next: loader, instance, surface, adapter, then logical device and queue. When a stage
 * fails, the error text goes back in DeviceResult and the half-filled Device is dropped, its
 * destructor testing each handle. The memory table is read last, once an adapter is settled, and
 * memory_type searches it, so make_host_buffer and make_device_image need a Device that
 * create_device has finished.
 */
#include "host/vk_device.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "engine/log.hpp"
#include "host/gpu_choice.hpp"

namespace host::vk {

// Handles go in the reverse order of their making: the logical device once it is idle, then the
// surface, then the instance both came from. loader_ is a member and is destroyed after this body,
// so the loader is still held during these calls. Whoever made buffers, images or other objects
// from the device has to destroy them before this runs.
Device::~Device() {
    if (device != VK_NULL_HANDLE) {
        api.vkDeviceWaitIdle(device);
        api.vkDestroyDevice(device, nullptr);
    }
    if (surface != VK_NULL_HANDLE)
        api.vkDestroySurfaceKHR(instance, surface, nullptr);
    if (instance != VK_NULL_HANDLE)
        api.vkDestroyInstance(instance, nullptr);
}

VkImageCreateInfo image_2d_info(VkFormat format, VkExtent2D extent, VkImageUsageFlags usage) {
    VkImageCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ici.imageType = VK_IMAGE_TYPE_2D;
    ici.format = format;
    // A 2D image must have a depth of exactly 1; a zero left over from the value-initialisation
    // would be invalid.
    ici.extent = {extent.width, extent.height, 1};
    ici.mipLevels = 1;
    ici.arrayLayers = 1;
    ici.samples = VK_SAMPLE_COUNT_1_BIT;
    ici.tiling = VK_IMAGE_TILING_OPTIMAL;
    ici.usage = usage;
    ici.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return ici;
}

VkImageViewCreateInfo image_view_info(VkImage image, VkFormat format) {
    VkImageViewCreateInfo vci{};
    vci.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vci.image = image;
    vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vci.format = format;
    // From mip level 0 one level, from array layer 0 one layer. This has to agree with mipLevels
    // and arrayLayers in image_2d_info. The components stay zero, which is the identity swizzle.
    vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return vci;
}

engine::Result<DeviceImage> Device::make_device_image(const VkImageCreateInfo &info,
                                                      bool any_memory) const {
    auto failed = [](VkResult r, const char *what) {
        return engine::fail("Vulkan: {} fehlgeschlagen (VkResult {})", what, int(r));
    };
    DeviceImage made;
    if (VkResult r = api.vkCreateImage(device, &info, nullptr, &made.image); r != VK_SUCCESS)
        return failed(r, "Bild");
    // Undoes what was made so far and hands the error through, so each later failure is a single
    // return. It may be called only once the image exists; the memory is optional.
    auto give_up = [&](engine::Result<DeviceImage> why) {
        if (made.memory)
            api.vkFreeMemory(device, made.memory, nullptr);
        api.vkDestroyImage(device, made.image, nullptr);
        return why;
    };
    VkMemoryRequirements req{};
    api.vkGetImageMemoryRequirements(device, made.image, &req);
    // Device-local memory is tried first. With `any_memory`, a second search with flags 0 accepts
    // whatever the image allows: for type_bits 0b100 and a type 2 without the device-local bit,
    // the first search finds nothing and the second returns 2.
    auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!type && any_memory)
        type = memory_type(req.memoryTypeBits, 0);
    if (!type)
        return give_up(engine::fail("Vulkan: kein Speicher für das Bild"));
    VkMemoryAllocateInfo mai{};
    mai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = *type;
    if (VkResult r = api.vkAllocateMemory(device, &mai, nullptr, &made.memory); r != VK_SUCCESS) {
        // Makes certain give_up sees no memory to free, as nothing was allocated.
        made.memory = VK_NULL_HANDLE;
        return give_up(failed(r, "Bildspeicher"));
    }
    if (VkResult r = api.vkBindImageMemory(device, made.image, made.memory, 0); r != VK_SUCCESS)
        return give_up(failed(r, "Bildspeicher"));
    return made;
}

// Bit i of type_bits stands for memory type i, and the lowest matching index wins; Vulkan orders
// the types so that an earlier match is the preferable one. With type_bits 0b0110, type 0 is
// passed over even if it has the flags, and type 2 is returned when type 1 lacks one of them.
// Flags of 0 match each allowed type.
std::optional<std::uint32_t> Device::memory_type(std::uint32_t type_bits,
                                                 VkMemoryPropertyFlags flags) const {
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((type_bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags)
            return i;
    return std::nullopt;
}

std::optional<HostBuffer> Device::make_host_buffer(VkDeviceSize size,
                                                   VkBufferUsageFlags usage) const {
    HostBuffer b;
    VkBufferCreateInfo bci{};
    bci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bci.size = size;
    bci.usage = usage;
    bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (api.vkCreateBuffer(device, &bci, nullptr, &b.buffer) != VK_SUCCESS)
        return std::nullopt;
    VkMemoryRequirements req{};
    api.vkGetBufferMemoryRequirements(device, b.buffer, &req);
    const auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                          VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo mai{};
    mai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    mai.allocationSize = req.size;
    // The 0 is only a filler: without a type, the test below stops at `!type` before the
    // allocation is tried.
    mai.memoryTypeIndex = type.value_or(0);
    // The steps depend on each other from left to right, and the first failure skips the rest.
    // free_host_buffer then releases the handles that are set, so one cleanup serves all four
    // cases. b.size is filled in only after success.
    if (!type || api.vkAllocateMemory(device, &mai, nullptr, &b.memory) != VK_SUCCESS ||
        api.vkBindBufferMemory(device, b.buffer, b.memory, 0) != VK_SUCCESS ||
        api.vkMapMemory(device, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped) != VK_SUCCESS) {
        free_host_buffer(b);
        return std::nullopt;
    }
    b.size = size;
    return b;
}

void Device::free_host_buffer(HostBuffer &b) const {
    if (b.buffer)
        api.vkDestroyBuffer(device, b.buffer, nullptr);
    // The memory is freed while still mapped, which Vulkan allows: freeing it unmaps it. After the
    // reset below, `mapped` is null again and a second call does nothing.
    if (b.memory)
        api.vkFreeMemory(device, b.memory, nullptr);
    b = HostBuffer{};
}

// Gives create_device access to the private loader_. It has to stay outside the unnamed namespace
// below, since the friend declaration in Device names host::vk::DeviceMaker.
struct DeviceMaker {
    static void keep_loader(Device &d, platform::VulkanLoader loader) {
        d.loader_ = std::move(loader);
    }
};

namespace {

// A Vulkan 1.0 loader does not have vkEnumerateInstanceVersion, so a null pointer means 1.0. A
// failed query is treated the same way, whatever it wrote to v.
std::uint32_t instance_version(PFN_vkGetInstanceProcAddr get_proc) {
    auto enumerate = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
        get_proc(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"));
    std::uint32_t v = VK_API_VERSION_1_0;
    if (enumerate && enumerate(&v) != VK_SUCCESS)
        v = VK_API_VERSION_1_0;
    return v;
}

bool has_extension(const Api &api, VkPhysicalDevice pd, const char *name) {
    std::uint32_t n = 0;
    if (api.vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, nullptr) != VK_SUCCESS)
        return false;
    std::vector<VkExtensionProperties> ext(n);
    // Only negative results are errors here. VK_INCOMPLETE is positive and still leaves n valid
    // entries, which is why the search ends at n and not at ext.end().
    if (api.vkEnumerateDeviceExtensionProperties(pd, nullptr, &n, ext.data()) < 0)
        return false;
    return std::any_of(ext.begin(), ext.begin() + n,
                       [&](const auto &e) { return std::strcmp(e.extensionName, name) == 0; });
}

// The queue family that draws and presents to the surface.
std::optional<std::uint32_t> queue_family(const Api &api, VkPhysicalDevice pd,
                                          VkSurfaceKHR surface) {
    std::uint32_t n = 0;
    api.vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, nullptr);
    std::vector<VkQueueFamilyProperties> families(n);
    api.vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, families.data());
    // Only a family that can do both is taken, so one queue serves drawing and presenting and
    // images need no transfer of ownership between families. A failed support query counts as no
    // support.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT))
            continue;
        VkBool32 present = VK_FALSE;
        if (api.vkGetPhysicalDeviceSurfaceSupportKHR(pd, i, surface, &present) == VK_SUCCESS &&
            present)
            return i;
    }
    return std::nullopt;
}

AdapterInfo describe(const Api &api, VkPhysicalDevice pd, std::uint32_t instance_api) {
    VkPhysicalDeviceProperties p{};
    api.vkGetPhysicalDeviceProperties(pd, &p);
    AdapterInfo info;
    info.adapter = {"Vulkan", p.deviceName, platform::to_device_type(p.deviceType)};
    const bool driver_props = p.apiVersion >= VK_API_VERSION_1_2 ||
                              has_extension(api, pd, VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME);
    // Three things must hold before the driver structure is chained in: the function was loaded,
    // the instance is at least 1.1, and the device knows the structure, either from version 1.2 on
    // or through the extension. Otherwise driver and driver_info stay empty.
    if (api.vkGetPhysicalDeviceProperties2 && instance_api >= VK_API_VERSION_1_1 && driver_props) {
        VkPhysicalDeviceDriverProperties driver{};
        driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
        VkPhysicalDeviceProperties2 p2{};
        p2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        p2.pNext = &driver;
        api.vkGetPhysicalDeviceProperties2(pd, &p2);
        info.driver = driver.driverName;
        info.driver_info = driver.driverInfo;
    }
    return info;
}

} // namespace

DeviceResult create_device(GLFWwindow *window, const GpuSetup::AdapterSelector &selector) {
    DeviceResult out;
    // Moves the whole result out, so `out` must not be used after a call; each caller returns at
    // once. When `dev` goes out of scope in create_device, its destructor releases what had been
    // made.
    auto fail = [&](std::string text) {
        out.error = engine::Error(std::move(text));
        out.device.reset();
        return std::move(out);
    };
    auto loader = platform::VulkanLoader::open();
    if (!loader)
        return fail("kein Vulkan-Lader installiert");
    if (glfwVulkanSupported() != GLFW_TRUE)
        return fail("das Fenstersystem bietet kein Vulkan an");

    auto dev = std::make_unique<Device>();
    Api &api = dev->api;
    if (!api.load_global(loader->get_instance_proc_addr()))
        return fail("Vulkan-Lader unvollständig");
    // The version asked for is capped at 1.3 and never exceeds what the loader reports: a loader
    // at 1.1 gives 1.1, one at 1.4 gives 1.3. A 1.0 implementation may refuse an instance that
    // asks for more.
    const std::uint32_t instance_api = std::min<std::uint32_t>(
        instance_version(loader->get_instance_proc_addr()), VK_API_VERSION_1_3);
    // Comes after the last use of `loader`, which is moved from here. From now on the Device holds
    // it for as long as its function pointers are needed.
    DeviceMaker::keep_loader(*dev, std::move(*loader));

    std::uint32_t ext_count = 0;
    const char **ext = glfwGetRequiredInstanceExtensions(&ext_count);
    if (!ext)
        return fail("das Fenstersystem nennt keine Vulkan-Erweiterungen");
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "lumora";
    app.pEngineName = "lumora";
    app.apiVersion = instance_api;
    VkInstanceCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = ext_count;
    ici.ppEnabledExtensionNames = ext;
    if (VkResult r = api.vkCreateInstance(&ici, nullptr, &dev->instance); r != VK_SUCCESS) {
        // Null tells the destructor that there is no instance to destroy; the surface below is
        // handled the same way.
        dev->instance = VK_NULL_HANDLE;
        return fail(fmt::format("Vulkan-Instanz nicht erstellt (VkResult {})", int(r)));
    }
    if (!api.load_instance(dev->instance))
        return fail("Vulkan-Instanz unvollständig");
    if (VkResult r = glfwCreateWindowSurface(dev->instance, window, nullptr, &dev->surface);
        r != VK_SUCCESS) {
        dev->surface = VK_NULL_HANDLE;
        return fail(fmt::format("Vulkan-Fensterfläche nicht erstellt (VkResult {})", int(r)));
    }

    std::uint32_t n = 0;
    if (api.vkEnumeratePhysicalDevices(dev->instance, &n, nullptr) != VK_SUCCESS || n == 0)
        return fail("kein Vulkan-Gerät");
    std::vector<VkPhysicalDevice> physical(n);
    // VK_INCOMPLETE is accepted, as in has_extension. n then holds the number written, and the
    // resize drops entries that were not filled.
    if (api.vkEnumeratePhysicalDevices(dev->instance, &n, physical.data()) < 0)
        return fail("kein Vulkan-Gerät");
    physical.resize(n);
    std::vector<AdapterInfo> infos;
    std::vector<platform::Adapter> adapters;
    // physical, infos and adapters run in parallel: the indices in `candidates` are used for all
    // three, so an adapter must not be left out of just one of them.
    for (auto pd : physical) {
        infos.push_back(describe(api, pd, instance_api));
        adapters.push_back(infos.back().adapter);
    }

    auto candidates = adapter_candidates(adapters, selector);
    if (!candidates) {
        out.error = candidates.error();
        out.device.reset();
        return out;
    }
    // Set as soon as the selector has yielded candidates, so it stays true even if no device can
    // be created on them afterwards.
    out.selector_matched = static_cast<bool>(selector);

    auto log = engine::log::get(engine::log::kLumora);
    std::string last_error = "kein Vulkan-Gerät kann in das Fenster zeichnen";
    // Candidates are tried in the given order until one works. An adapter that cannot present or
    // whose device cannot be created is skipped, and last_error keeps the latest creation failure
    // for the case that none is left.
    for (std::size_t i : *candidates) {
        const auto pd = physical[i];
        const auto family = queue_family(api, pd, dev->surface);
        if (!family || !has_extension(api, pd, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
            log->debug("vulkan: {} cannot present to the window", adapters[i].name);
            continue;
        }
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo qci{};
        qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        qci.queueFamilyIndex = *family;
        qci.queueCount = 1;
        qci.pQueuePriorities = &priority;
        const char *swapchain = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
        VkDeviceCreateInfo dci{};
        dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        dci.queueCreateInfoCount = 1;
        dci.pQueueCreateInfos = &qci;
        dci.enabledExtensionCount = 1;
        dci.ppEnabledExtensionNames = &swapchain;
        VkDevice device = VK_NULL_HANDLE;
        if (VkResult r = api.vkCreateDevice(pd, &dci, nullptr, &device); r != VK_SUCCESS) {
            last_error = fmt::format("Vulkan-Gerät {} nicht erstellt (VkResult {})",
                                     adapters[i].name, int(r));
            continue;
        }
        // Stored before the functions are loaded, so that the Device owns the handle from this
        // point on.
        dev->device = device;
        if (!api.load_device(device))
            return fail("Vulkan-Gerät unvollständig");
        dev->physical = pd;
        dev->queue_family = *family;
        api.vkGetDeviceQueue(device, *family, 0, &dev->queue);
        api.vkGetPhysicalDeviceMemoryProperties(pd, &dev->memory);
        dev->info = infos[i];
        dev->window = window;
        out.device = std::move(dev);
        return out;
    }
    return fail(last_error);
}

} // namespace host::vk
