/*
 * Declares a table of Vulkan function pointers and the three calls that fill it, both built from
 * four lists of names. Each list is a macro that applies the macro X it is given to its names, so
 * one list yields the members here and the lookups in the load functions, and the two cannot drift
 * apart. load_global, load_instance and load_device have to run in that order, and until its step
 * has run a pointer is null.
 */
#pragma once
// The Vulkan functions the renderer calls, looked up through the loader's
// vkGetInstanceProcAddr (and vkGetDeviceProcAddr), never linked.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan_core.h>

namespace host::vk {

// Functions that can be looked up with a null instance. Vulkan hands out only a few that way,
// among them the one that creates the instance and the one that lists the extensions it can be
// created with. A function that takes an instance or a device as its first argument belongs in one
// of the lists below, since its lookup here would give null and make load_global fail.
#define LUMORA_VK_GLOBAL(X)                                                                        \
    X(vkCreateInstance)                                                                            \
    X(vkEnumerateInstanceExtensionProperties)

// Functions looked up with the instance, all of them required: a single null makes load_instance
// return false. The names ending in KHR belong to VK_KHR_surface, so the instance must have been
// created with that extension. vkGetDeviceProcAddr is listed here because load_device calls it: it
// has to be known before the first device function can be looked up.
#define LUMORA_VK_INSTANCE(X)                                                                      \
    X(vkDestroyInstance)                                                                           \
    X(vkEnumeratePhysicalDevices)                                                                  \
    X(vkGetPhysicalDeviceProperties)                                                               \
    X(vkGetPhysicalDeviceQueueFamilyProperties)                                                    \
    X(vkGetPhysicalDeviceMemoryProperties)                                                         \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)                                                        \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                                                   \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)                                                        \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)                                                   \
    X(vkDestroySurfaceKHR)                                                                         \
    X(vkEnumerateDeviceExtensionProperties)                                                        \
    X(vkCreateDevice)                                                                              \
    X(vkGetDeviceProcAddr)

// Present only on Vulkan 1.1 instances; the renderer does without.
#define LUMORA_VK_INSTANCE_OPTIONAL(X) X(vkGetPhysicalDeviceProperties2)

// Functions looked up for one device, all of them required. The names ending in KHR belong to
// VK_KHR_swapchain, which must have been enabled when the device was created; the others are core
// Vulkan 1.0. To add a function, one line is enough: its member, its lookup and its check follow
// from it. The name needs a PFN_ type in the Vulkan header, and it may stand in one list only,
// because a second entry would declare the same member twice.
#define LUMORA_VK_DEVICE(X)                                                                        \
    X(vkDestroyDevice)                                                                             \
    X(vkGetDeviceQueue)                                                                            \
    X(vkDeviceWaitIdle)                                                                            \
    X(vkQueueSubmit)                                                                               \
    X(vkQueueWaitIdle)                                                                             \
    X(vkQueuePresentKHR)                                                                           \
    X(vkCreateSwapchainKHR)                                                                        \
    X(vkDestroySwapchainKHR)                                                                       \
    X(vkGetSwapchainImagesKHR)                                                                     \
    X(vkAcquireNextImageKHR)                                                                       \
    X(vkCreateImageView)                                                                           \
    X(vkDestroyImageView)                                                                          \
    X(vkCreateRenderPass)                                                                          \
    X(vkDestroyRenderPass)                                                                         \
    X(vkCreateFramebuffer)                                                                         \
    X(vkDestroyFramebuffer)                                                                        \
    X(vkCreateShaderModule)                                                                        \
    X(vkDestroyShaderModule)                                                                       \
    X(vkCreatePipelineLayout)                                                                      \
    X(vkDestroyPipelineLayout)                                                                     \
    X(vkCreateGraphicsPipelines)                                                                   \
    X(vkDestroyPipeline)                                                                           \
    X(vkCreateDescriptorSetLayout)                                                                 \
    X(vkDestroyDescriptorSetLayout)                                                                \
    X(vkCreateDescriptorPool)                                                                      \
    X(vkDestroyDescriptorPool)                                                                     \
    X(vkAllocateDescriptorSets)                                                                    \
    X(vkFreeDescriptorSets)                                                                        \
    X(vkUpdateDescriptorSets)                                                                      \
    X(vkCreateSampler)                                                                             \
    X(vkDestroySampler)                                                                            \
    X(vkCreateBuffer)                                                                              \
    X(vkDestroyBuffer)                                                                             \
    X(vkGetBufferMemoryRequirements)                                                               \
    X(vkBindBufferMemory)                                                                          \
    X(vkCreateImage)                                                                               \
    X(vkDestroyImage)                                                                              \
    X(vkGetImageMemoryRequirements)                                                                \
    X(vkBindImageMemory)                                                                           \
    X(vkAllocateMemory)                                                                            \
    X(vkFreeMemory)                                                                                \
    X(vkMapMemory)                                                                                 \
    X(vkUnmapMemory)                                                                               \
    X(vkCreateCommandPool)                                                                         \
    X(vkDestroyCommandPool)                                                                        \
    X(vkAllocateCommandBuffers)                                                                    \
    X(vkFreeCommandBuffers)                                                                        \
    X(vkBeginCommandBuffer)                                                                        \
    X(vkEndCommandBuffer)                                                                          \
    X(vkResetCommandBuffer)                                                                        \
    X(vkCreateFence)                                                                               \
    X(vkDestroyFence)                                                                              \
    X(vkWaitForFences)                                                                             \
    X(vkResetFences)                                                                               \
    X(vkCreateSemaphore)                                                                           \
    X(vkDestroySemaphore)                                                                          \
    X(vkCmdBeginRenderPass)                                                                        \
    X(vkCmdEndRenderPass)                                                                          \
    X(vkCmdBindPipeline)                                                                           \
    X(vkCmdBindVertexBuffers)                                                                      \
    X(vkCmdBindIndexBuffer)                                                                        \
    X(vkCmdBindDescriptorSets)                                                                     \
    X(vkCmdPushConstants)                                                                          \
    X(vkCmdSetViewport)                                                                            \
    X(vkCmdSetScissor)                                                                             \
    X(vkCmdDrawIndexed)                                                                            \
    X(vkCmdPipelineBarrier)                                                                        \
    X(vkCmdCopyBufferToImage)                                                                      \
    X(vkCmdCopyImageToBuffer)

// Serves one instance and one device at a time: loading again overwrites the pointers of that
// step. It owns neither of them and destroys nothing, so a copy is just a second set of the same
// pointers. The members carry the functions' own names, which is why the header is included
// without its prototypes.
struct Api {
// For vkQueueSubmit this gives "PFN_vkQueueSubmit vkQueueSubmit = nullptr;": ## joins the prefix
// and the name into the pointer's type. The semicolon is part of the macro, since the lists put
// nothing between their entries.
#define LUMORA_VK_MEMBER(name) PFN_##name name = nullptr;
    // Stands outside the lists because it is not looked up: the caller passes it to load_global,
    // and the other lookups start from it.
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    // Required and optional pointers look alike as members. vkGetPhysicalDeviceProperties2 has to
    // be tested for null before a call, even after load_instance returned true.
    LUMORA_VK_GLOBAL(LUMORA_VK_MEMBER)
    LUMORA_VK_INSTANCE(LUMORA_VK_MEMBER)
    LUMORA_VK_INSTANCE_OPTIONAL(LUMORA_VK_MEMBER)
    LUMORA_VK_DEVICE(LUMORA_VK_MEMBER)
#undef LUMORA_VK_MEMBER

    // Each returns false when a function is missing.
    bool load_global(PFN_vkGetInstanceProcAddr get_proc);
    // Calls the stored vkGetInstanceProcAddr, so load_global must have succeeded before. After a
    // false some pointers are set and others null: the table is not ready for use, though
    // vkDestroyInstance may well have been found.
    bool load_instance(VkInstance instance);
    // Calls vkGetDeviceProcAddr, which load_instance has set; without that step it would call a
    // null pointer. Pointers obtained this way are valid for this device only, as they can lead
    // straight into its driver past the loader's dispatch. A new device needs a new call, even
    // under the same instance.
    bool load_device(VkDevice device);
};

} // namespace host::vk
