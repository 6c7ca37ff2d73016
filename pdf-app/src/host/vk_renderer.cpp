/*
 * Draws ImGui's draw data with Vulkan and shows it in the window, either through a swapchain or by
 * copying one off-screen image through shared memory, and returns the pixels when asked. init
 * makes what does not depend on the window size; render remakes the targets when size or swapchain
 * change, waits for a slot, fills its buffers, records, submits and presents. slots_ holds what
 * belongs to a frame in flight, targets_ what belongs to an image, and the two are indexed
 * separately. frame_ counts submissions and tells the texture store which frames the GPU has
 * finished.
 */
#include "host/vk_renderer.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <imgui.h>

#include "engine/log.hpp"
#include "host/gpu_choice.hpp"
#include "host/shm_blit.hpp"
#include "shaders/imgui_frag.h"
#include "shaders/imgui_vert.h"

namespace host::vk {
namespace {

const char *present_mode_name(VkPresentModeKHR m) {
    switch (m) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR:
        return "immediate";
    case VK_PRESENT_MODE_MAILBOX_KHR:
        return "mailbox";
    case VK_PRESENT_MODE_FIFO_KHR:
        return "fifo";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR:
        return "fifo-relaxed";
    default:
        return "other";
    }
}

// Anything but VK_SUCCESS becomes an error, including positive codes such as VK_SUBOPTIMAL_KHR.
// render therefore handles that code before it calls this.
engine::Status check(VkResult r, const char *what) {
    if (r == VK_SUCCESS)
        return {};
    return engine::fail("Vulkan: {} fehlgeschlagen (VkResult {})", what, int(r));
}

} // namespace

Renderer::Renderer(std::unique_ptr<Device> device, PresentMode present)
    : device_(std::move(device)), present_(present) {}

// When init fails halfway, `r` is destroyed on return and the destructor frees the handles that
// were already made.
engine::Result<std::unique_ptr<Renderer>> Renderer::create(std::unique_ptr<Device> device,
                                                           PresentMode present) {
    std::unique_ptr<Renderer> r(new Renderer(std::move(device), present));
    if (auto st = r->init(); !st)
        return std::unexpected(st.error());
    return r;
}

engine::Status Renderer::init() {
    const auto &api = device_->api;
    const VkDevice dev = device_->device;
    textures_ = std::make_unique<TextureStore>(*device_);
    if (!textures_->ok())
        return engine::fail("Vulkan: Texturspeicher nicht angelegt");
    // The number given is that of the frame being prepared, one ahead of the submissions so far.
    // render keeps this up after each submit.
    textures_->set_recording_frame(1);

    std::uint32_t n = 0;
    api.vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physical, device_->surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    api.vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physical, device_->surface, &n,
                                             formats.data());
    formats.resize(n);
    const auto format = choose_surface_format(formats);
    if (!format)
        return engine::fail("Vulkan: die Fensterfläche bietet kein Bildformat an");
    format_ = *format;
    // This choice has to be made before the render pass is created, since format_ and
    // final_layout_ are built into it. If the window cannot be opened for shared memory, shm_
    // stays empty and the swapchain path goes on with the surface format chosen above.
    if (blit_through_shared_memory(device_->info.adapter.type, present_)) {
        shm_ = ShmBlit::open(device_->window);
        if (!shm_)
            engine::log::get(engine::log::kLumora)
                ->debug("vulkan: the window takes no MIT-SHM image, frames go through the "
                        "swapchain");
    }
    if (shm_) {
        // The window's X image takes BGRA bytes as they are; the frame is copied out of the
        // image after its render pass.
        format_ = {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
        final_layout_ = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    }

    VkCommandPoolCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // record resets each command buffer on its own, which the pool allows only with this flag.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = device_->queue_family;
    if (auto st = check(api.vkCreateCommandPool(dev, &pci, nullptr, &pool_), "Befehlspool"); !st)
        return st;
    for (auto &s : slots_) {
        VkCommandBufferAllocateInfo cai{};
        cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        cai.commandPool = pool_;
        cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        cai.commandBufferCount = 1;
        VkFenceCreateInfo fci{};
        fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        // Starts signalled because render waits for a slot before its first use; an unsignalled
        // fence that no submission refers to would block that wait forever.
        fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        VkSemaphoreCreateInfo sci{};
        sci.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        if (auto st = check(api.vkAllocateCommandBuffers(dev, &cai, &s.cmd), "Befehlspuffer"); !st)
            return st;
        if (auto st = check(api.vkCreateFence(dev, &fci, nullptr, &s.done), "Fence"); !st)
            return st;
        if (auto st = check(api.vkCreateSemaphore(dev, &sci, nullptr, &s.acquired), "Semaphore");
            !st)
            return st;
    }

    VkAttachmentDescription color{};
    color.format = format_.format;
    color.samples = VK_SAMPLE_COUNT_1_BIT;
    // Each frame clears the whole image, so its old contents do not matter. That is what allows
    // the undefined initial layout below: an image can come from the swapchain in whatever layout
    // it has, with no barrier of its own.
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    color.finalLayout = final_layout_;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &ref;
    // Holds the render pass's layout transition back until the colour output stage. render's
    // submit waits for the acquired image at the same stage, so without this dependency the
    // transition could happen before the image is available.
    VkSubpassDependency dep{};
    dep.srcSubpass = VK_SUBPASS_EXTERNAL;
    dep.dstSubpass = 0;
    dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dep.srcAccessMask = 0;
    dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo rci{};
    rci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rci.attachmentCount = 1;
    rci.pAttachments = &color;
    rci.subpassCount = 1;
    rci.pSubpasses = &subpass;
    rci.dependencyCount = 1;
    rci.pDependencies = &dep;
    if (auto st = check(api.vkCreateRenderPass(dev, &rci, nullptr, &render_pass_), "Renderpass");
        !st)
        return st;
    return make_pipeline();
}

// `st` carries the first error through the steps, and each later step runs only while it is good.
// There is no early return, so both shader modules are destroyed at the end on success and on
// failure. A layout made before a failing pipeline stays in pipeline_layout_ for the destructor.
engine::Status Renderer::make_pipeline() {
    const auto &api = device_->api;
    const VkDevice dev = device_->device;
    auto module = [&](const std::uint32_t *code, std::size_t bytes, VkShaderModule &out) {
        VkShaderModuleCreateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        ci.codeSize = bytes;
        ci.pCode = code;
        return check(api.vkCreateShaderModule(dev, &ci, nullptr, &out), "Shader");
    };
    VkShaderModule vert = VK_NULL_HANDLE, frag = VK_NULL_HANDLE;
    auto st = module(kImguiVert, sizeof(kImguiVert), vert);
    if (st)
        st = module(kImguiFrag, sizeof(kImguiFrag), frag);

    if (st) {
        // Four floats, 16 bytes: the scale and offset that record pushes. Size and stage must
        // match its vkCmdPushConstants call.
        VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 4};
        const VkDescriptorSetLayout set_layout = textures_->layout();
        VkPipelineLayoutCreateInfo lci{};
        lci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        lci.setLayoutCount = 1;
        lci.pSetLayouts = &set_layout;
        lci.pushConstantRangeCount = 1;
        lci.pPushConstantRanges = &push;
        st = check(api.vkCreatePipelineLayout(dev, &lci, nullptr, &pipeline_layout_),
                   "Pipeline-Layout");
    }
    if (st) {
        VkPipelineShaderStageCreateInfo stages[2]{};
        stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vert;
        stages[0].pName = "main";
        stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = frag;
        stages[1].pName = "main";
        VkVertexInputBindingDescription binding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
        // Offsets come from ImDrawVert itself, so a changed member order is followed. The colour
        // is stored as four bytes and reaches the shader as floats from 0 to 1: a byte of 255
        // arrives as 1.0.
        VkVertexInputAttributeDescription attrs[3]{
            {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(ImDrawVert, pos)},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(ImDrawVert, uv)},
            {2, 0, VK_FORMAT_R8G8B8A8_UNORM, offsetof(ImDrawVert, col)},
        };
        VkPipelineVertexInputStateCreateInfo vin{};
        vin.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        vin.vertexBindingDescriptionCount = 1;
        vin.pVertexBindingDescriptions = &binding;
        vin.vertexAttributeDescriptionCount = 3;
        vin.pVertexAttributeDescriptions = attrs;
        VkPipelineInputAssemblyStateCreateInfo ia{};
        ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        // Only the counts are given here, as viewport and scissor are dynamic state. A new window
        // size thus needs no new pipeline, but record has to set both in each command buffer
        // before it draws.
        VkPipelineViewportStateCreateInfo vp{};
        vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        vp.viewportCount = 1;
        vp.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo rs{};
        rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        rs.polygonMode = VK_POLYGON_MODE_FILL;
        // Triangles are drawn whichever way they wind, so the front face has no effect on what is
        // visible.
        rs.cullMode = VK_CULL_MODE_NONE;
        rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        rs.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo ms{};
        ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        // The blending of ImGui's OpenGL renderer, so both renderers paint the same pixels.
        VkPipelineColorBlendAttachmentState blend{};
        // Colour is weighted by source alpha, while alpha itself adds up as coverage. White with
        // alpha 0.5 over opaque black gives colour 1 * 0.5 + 0 * 0.5 = 0.5 and alpha 0.5 * 1 + 1 *
        // 0.5 = 1, so an opaque target stays opaque.
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.colorBlendOp = VK_BLEND_OP_ADD;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.alphaBlendOp = VK_BLEND_OP_ADD;
        blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                               VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        VkPipelineColorBlendStateCreateInfo cb{};
        cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        cb.attachmentCount = 1;
        cb.pAttachments = &blend;
        VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo ds{};
        ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        ds.dynamicStateCount = 2;
        ds.pDynamicStates = dyn;
        VkGraphicsPipelineCreateInfo gci{};
        gci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        gci.stageCount = 2;
        gci.pStages = stages;
        gci.pVertexInputState = &vin;
        gci.pInputAssemblyState = &ia;
        gci.pViewportState = &vp;
        gci.pRasterizationState = &rs;
        gci.pMultisampleState = &ms;
        gci.pColorBlendState = &cb;
        gci.pDynamicState = &ds;
        gci.layout = pipeline_layout_;
        gci.renderPass = render_pass_;
        st = check(api.vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &gci, nullptr, &pipeline_),
                   "Pipeline");
    }
    // Modules are needed only while the pipeline is being created and can go right after it.
    if (vert)
        api.vkDestroyShaderModule(dev, vert, nullptr);
    if (frag)
        api.vkDestroyShaderModule(dev, frag, nullptr);
    return st;
}

// Also runs after an init that stopped halfway, hence the tests. The wait comes first, because
// nothing below may be destroyed while a submitted frame uses it. device_ is a member and so
// outlives this body.
Renderer::~Renderer() {
    const auto &api = device_->api;
    const VkDevice dev = device_->device;
    api.vkDeviceWaitIdle(dev);
    // Clears the atlas's texture id before the texture goes, so ImGui does not keep a dead
    // descriptor set. This needs a living ImGui context whenever the fonts were loaded.
    if (fonts_)
        ImGui::GetIO().Fonts->SetTexID(nullptr);
    // The font handle is dropped while the store it came from still exists; the two lines must
    // keep this order.
    fonts_ = {};
    textures_.reset();
    // Views and framebuffers refer to the swapchain's images and so go before the swapchain
    // itself.
    destroy_targets();
    if (swapchain_)
        api.vkDestroySwapchainKHR(dev, swapchain_, nullptr);
    for (auto &s : slots_) {
        free_buffer(s.vertices);
        free_buffer(s.indices);
        if (s.done)
            api.vkDestroyFence(dev, s.done, nullptr);
        if (s.acquired)
            api.vkDestroySemaphore(dev, s.acquired, nullptr);
    }
    free_buffer(readback_);
    if (pipeline_)
        api.vkDestroyPipeline(dev, pipeline_, nullptr);
    if (pipeline_layout_)
        api.vkDestroyPipelineLayout(dev, pipeline_layout_, nullptr);
    if (render_pass_)
        api.vkDestroyRenderPass(dev, render_pass_, nullptr);
    // Destroying the pool also frees the slots' command buffers, which is why the loop above
    // leaves them alone.
    if (pool_)
        api.vkDestroyCommandPool(dev, pool_, nullptr);
}

// The device must be idle; both ways here, the destructor and recreate_swapchain, wait for that
// first. Null handles are skipped, so targets that were only partly built may be in the list.
void Renderer::destroy_targets() {
    const auto &api = device_->api;
    const VkDevice dev = device_->device;
    for (auto &t : targets_) {
        if (t.framebuffer)
            api.vkDestroyFramebuffer(dev, t.framebuffer, nullptr);
        if (t.view)
            api.vkDestroyImageView(dev, t.view, nullptr);
        if (t.rendered)
            api.vkDestroySemaphore(dev, t.rendered, nullptr);
        // Memory marks an image of our own. Swapchain images have none here and belong to the
        // swapchain, which destroys them itself.
        if (t.memory) {
            api.vkDestroyImage(dev, t.image, nullptr);
            api.vkFreeMemory(dev, t.memory, nullptr);
        }
    }
    targets_.clear();
}

// Replaces the targets, and with them the swapchain unless shared memory is in use. Called by
// render when there is no target yet, when stale_ is set, when another size is asked for, or when
// an acquire finds the swapchain out of date.
engine::Status Renderer::recreate_swapchain(int framebuffer_width, int framebuffer_height) {
    const auto &api = device_->api;
    const VkDevice dev = device_->device;
    api.vkDeviceWaitIdle(dev);
    stale_ = false;
    VkSurfaceCapabilitiesKHR caps{};
    if (auto st = check(api.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->physical,
                                                                      device_->surface, &caps),
                        "Flächeneigenschaften");
        !st)
        return st;
    const VkExtent2D extent = choose_extent(caps, framebuffer_width, framebuffer_height);
    // A window without area, such as a minimised one, cannot have a swapchain. This is no error:
    // the zero extent is stored and render then returns without drawing, while the existing
    // targets stay as they are.
    if (extent.width == 0 || extent.height == 0) {
        extent_ = extent;
        return {};
    }
    if (shm_)
        return make_offscreen_target(extent);
    std::uint32_t n = 0;
    api.vkGetPhysicalDeviceSurfacePresentModesKHR(device_->physical, device_->surface, &n, nullptr);
    std::vector<VkPresentModeKHR> modes(n);
    api.vkGetPhysicalDeviceSurfacePresentModesKHR(device_->physical, device_->surface, &n,
                                                  modes.data());
    modes.resize(n);
    present_mode_ = choose_present_mode(present_, modes);

    // One image more than the minimum, so that acquiring waits less often for the presentation
    // engine. A maxImageCount of 0 means no limit: a minimum of 2 gives 3 images with a maximum of
    // 0 or 3, but 2 with a maximum of 2.
    std::uint32_t images = caps.minImageCount + 1;
    if (caps.maxImageCount > 0)
        images = std::min(images, caps.maxImageCount);
    // Reading a swapchain image back is optional for a surface. The usage is requested only where
    // it is offered, and render returns no pixels where it is not.
    can_capture_ = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Takes the first supported mode in this order, so the window is opaque wherever the surface
    // allows it.
    for (auto a :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
          VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
        if (caps.supportedCompositeAlpha & a) {
            alpha = a;
            break;
        }
    }
    VkSwapchainCreateInfoKHR sci{};
    sci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    sci.surface = device_->surface;
    sci.minImageCount = images;
    sci.imageFormat = format_.format;
    sci.imageColorSpace = format_.colorSpace;
    sci.imageExtent = extent;
    sci.imageArrayLayers = 1;
    sci.imageUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (can_capture_ ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
    sci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    sci.preTransform = caps.currentTransform;
    sci.compositeAlpha = alpha;
    sci.presentMode = present_mode_;
    sci.clipped = VK_TRUE;
    // Handing over the old swapchain retires it, even when creating the new one fails. That is why
    // it is destroyed below in both cases and not kept as a fallback.
    sci.oldSwapchain = swapchain_;
    VkSwapchainKHR fresh = VK_NULL_HANDLE;
    const VkResult r = api.vkCreateSwapchainKHR(dev, &sci, nullptr, &fresh);
    destroy_targets();
    if (swapchain_)
        api.vkDestroySwapchainKHR(dev, swapchain_, nullptr);
    // Cleared before the result is checked: after a failure swapchain_ is null, and the next
    // render tries to create one again.
    swapchain_ = VK_NULL_HANDLE;
    extent_ = {};
    if (auto st = check(r, "Swapchain"); !st)
        return st;
    swapchain_ = fresh;
    extent_ = extent;

    api.vkGetSwapchainImagesKHR(dev, swapchain_, &n, nullptr);
    std::vector<VkImage> list(n);
    api.vkGetSwapchainImagesKHR(dev, swapchain_, &n, list.data());
    for (std::uint32_t i = 0; i < n; ++i) {
        Target t;
        t.image = list[i];
        auto st = make_view_and_framebuffer(t, extent);
        if (st) {
            VkSemaphoreCreateInfo smci{};
            smci.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
            // Belongs to the image and not to the slot: the present that waits on it is known to
            // be over only once the same image is acquired again, which a slot's fence does not
            // tell.
            st = check(api.vkCreateSemaphore(dev, &smci, nullptr, &t.rendered), "Semaphore");
        }
        // Stored before the status is looked at, so that destroy_targets later frees whatever part
        // of the target was made.
        targets_.push_back(t);
        if (!st)
            return st;
    }
    engine::log::get(engine::log::kLumora)
        ->debug("vulkan swapchain {}x{}, {} images, present mode {}", extent.width, extent.height,
                n, present_mode_name(present_mode_));
    return {};
}

// On failure `t` keeps the handles made so far and nothing is freed here; both callers put it into
// targets_ either way. The framebuffer fits render_pass_ only because the view uses the same
// format_.
engine::Status Renderer::make_view_and_framebuffer(Target &t, VkExtent2D extent) {
    const auto &api = device_->api;
    const VkDevice dev = device_->device;
    const VkImageViewCreateInfo vci = image_view_info(t.image, format_.format);
    if (auto st = check(api.vkCreateImageView(dev, &vci, nullptr, &t.view), "Bildansicht"); !st)
        return st;
    VkFramebufferCreateInfo fci{};
    fci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fci.renderPass = render_pass_;
    fci.attachmentCount = 1;
    fci.pAttachments = &t.view;
    fci.width = extent.width;
    fci.height = extent.height;
    fci.layers = 1;
    return check(api.vkCreateFramebuffer(dev, &fci, nullptr, &t.framebuffer), "Framebuffer");
}

// One image of our own in place of the swapchain: each frame is drawn, copied to the read-back
// buffer and from there to the window before the next one starts, so one is enough.
engine::Status Renderer::make_offscreen_target(VkExtent2D extent) {
    destroy_targets();
    // Stays zero until the new target is complete, so extent_ does not describe an image that is
    // gone.
    extent_ = {};
    // The image is created below with the transfer usage, so reading it back does not depend on
    // the surface.
    can_capture_ = true;
    const auto made = device_->make_device_image(
        image_2d_info(format_.format, extent,
                      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT),
        true);
    if (!made)
        return std::unexpected(made.error());
    Target t;
    t.image = made->image;
    t.memory = made->memory;
    // Kept even when its view fails: destroy_targets frees the images that own their memory.
    const auto st = make_view_and_framebuffer(t, extent);
    targets_.push_back(t);
    if (!st)
        return st;
    extent_ = extent;
    engine::log::get(engine::log::kLumora)
        ->debug("vulkan swapchain {}x{}, 1 images, present mode shared-memory copy", extent.width,
                extent.height);
    return {};
}

void Renderer::free_buffer(Buffer &b) {
    device_->free_host_buffer(b);
}

// Makes room for `size` bytes, keeping a buffer that is already large enough. The contents are
// lost when it grows, and the GPU must be done with the old buffer, which is freed at once. The
// usage of a kept buffer is not compared, so a Buffer has to be asked for with the same usage each
// time.
bool Renderer::reserve(Buffer &b, VkDeviceSize size, VkBufferUsageFlags usage) {
    if (b.buffer && b.size >= size)
        return true;
    free_buffer(b);
    // Half as much again, and at least 4096 bytes, so that slowly growing frames do not allocate
    // each time: 1000 bytes asked for become 4096, 10000 become 15000.
    auto made = device_->make_host_buffer(std::max<VkDeviceSize>(size + size / 2, 4096), usage);
    if (!made)
        return false;
    b = *made;
    return true;
}

void Renderer::prepare_fonts() {
    ImGuiIO &io = ImGui::GetIO();
    // Loads again when there is no font texture yet or when the atlas carries another id than
    // ours, as after a rebuild that reset it.
    if (fonts_ && io.Fonts->TexID == fonts_.id())
        return;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    // One byte a pixel: ImGui's RGBA conversion would hold four times the atlas in memory.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    fonts_ =
        textures_->load_alpha("fonts", static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                              {pixels, std::size_t(w) * h}, host::TextureOptions{});
    // After a failed load the id is null. record then skips the commands that have no texture of
    // their own, and the next call here tries again.
    io.Fonts->SetTexID(fonts_ ? fonts_.id() : nullptr);
}

// Blocks without a time limit until the slot's last submission is finished, then reports its
// serial to the texture store. The fence stays signalled until render resets it, so a second call
// for the same frame returns at once.
void Renderer::wait_slot(Slot &slot) {
    device_->api.vkWaitForFences(device_->device, 1, &slot.done, VK_TRUE, UINT64_MAX);
    textures_->frames_done(slot.serial);
}

// Expects render to have waited for the slot, copied the vertices and indices into its buffers
// and, with `capture`, made readback_ large enough. Only commands are written here; nothing
// reaches the GPU before the submit.
void Renderer::record(const Slot &slot, const Target &target, ImDrawData *draw,
                      std::array<float, 4> clear, bool capture) {
    const auto &api = device_->api;
    const VkCommandBuffer cmd = slot.cmd;
    api.vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    api.vkBeginCommandBuffer(cmd, &begin);

    VkClearValue clear_value{};
    std::copy(clear.begin(), clear.end(), clear_value.color.float32);
    VkRenderPassBeginInfo rpb{};
    rpb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rpb.renderPass = render_pass_;
    rpb.framebuffer = target.framebuffer;
    rpb.renderArea = {{0, 0}, extent_};
    rpb.clearValueCount = 1;
    rpb.pClearValues = &clear_value;
    api.vkCmdBeginRenderPass(cmd, &rpb, VK_SUBPASS_CONTENTS_INLINE);

    // Without anything to draw, the render pass still runs and clears the image. The size test
    // also keeps the divisions in setup away from zero.
    if (draw && draw->TotalVtxCount > 0 && draw->DisplaySize.x > 0 && draw->DisplaySize.y > 0) {
        auto setup = [&] {
            api.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
            const VkDeviceSize offset = 0;
            api.vkCmdBindVertexBuffers(cmd, 0, 1, &slot.vertices.buffer, &offset);
            api.vkCmdBindIndexBuffer(cmd, slot.indices.buffer, 0,
                                     sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16
                                                            : VK_INDEX_TYPE_UINT32);
            VkViewport viewport{0, 0, float(extent_.width), float(extent_.height), 0, 1};
            api.vkCmdSetViewport(cmd, 0, 1, &viewport);
            // Maps ImGui's coordinates to Vulkan's range of -1 to 1. For a display 800 wide that
            // starts at x = 100, the scale is 0.0025 and the offset -1 - 0.25 = -1.25, so x = 100
            // lands at -1, the middle at 500 at 0 and the right edge at 900 at 1.
            const float scale[2] = {2.0f / draw->DisplaySize.x, 2.0f / draw->DisplaySize.y};
            const float transform[4] = {scale[0], scale[1], -1.0f - draw->DisplayPos.x * scale[0],
                                        -1.0f - draw->DisplayPos.y * scale[1]};
            api.vkCmdPushConstants(cmd, pipeline_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0,
                                   sizeof(transform), transform);
        };
        setup();
        const ImVec2 clip_off = draw->DisplayPos;
        const ImVec2 clip_scale = draw->FramebufferScale;
        const float fb_w = float(extent_.width), fb_h = float(extent_.height);
        VkDescriptorSet bound = VK_NULL_HANDLE;
        int global_vtx = 0, global_idx = 0;
        for (int l = 0; l < draw->CmdListsCount; ++l) {
            const ImDrawList *list = draw->CmdLists[l];
            for (int c = 0; c < list->CmdBuffer.Size; ++c) {
                const ImDrawCmd &dc = list->CmdBuffer[c];
                if (dc.UserCallback) {
                    // ImGui's request to restore the state. `bound` is cleared as well, so the
                    // next draw binds its texture again. Other callbacks are simply called while
                    // the render pass is open.
                    if (dc.UserCallback == ImDrawCallback_ResetRenderState) {
                        setup();
                        bound = VK_NULL_HANDLE;
                    } else {
                        dc.UserCallback(list, &dc);
                    }
                    continue;
                }
                // Clip rectangles are in display coordinates and are turned into framebuffer
                // pixels, then cut to the image, as a scissor must not have a negative offset.
                // With a display at 0,0 and a scale of 2, the rectangle 10,10 to 50,40 becomes
                // offset 20,20 and extent 80x60. Rectangles that end up empty are skipped.
                const float x0 = std::max((dc.ClipRect.x - clip_off.x) * clip_scale.x, 0.0f);
                const float y0 = std::max((dc.ClipRect.y - clip_off.y) * clip_scale.y, 0.0f);
                const float x1 = std::min((dc.ClipRect.z - clip_off.x) * clip_scale.x, fb_w);
                const float y1 = std::min((dc.ClipRect.w - clip_off.y) * clip_scale.y, fb_h);
                if (x1 <= x0 || y1 <= y0 || dc.ElemCount == 0)
                    continue;
                VkRect2D scissor{{int32_t(x0), int32_t(y0)},
                                 {uint32_t(x1 - x0), uint32_t(y1 - y0)}};
                api.vkCmdSetScissor(cmd, 0, 1, &scissor);
                // A texture id is the descriptor set itself. Commands without one use the font
                // texture, and if that is missing too, the command is left out.
                auto set = reinterpret_cast<VkDescriptorSet>(dc.TextureId);
                if (!set)
                    set = reinterpret_cast<VkDescriptorSet>(fonts_.id());
                if (!set)
                    continue;
                // Neighbouring commands often share a texture, so the set is bound only when it
                // changes.
                if (set != bound) {
                    api.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                                pipeline_layout_, 0, 1, &set, 0, nullptr);
                    bound = set;
                }
                // The lists lie one after the other in shared buffers, while a command counts from
                // the start of its own list. If the first list has 100 vertices and 300 indices, a
                // command of the second with IdxOffset 6 and VtxOffset 0 starts at index 306 and
                // adds 100 to each index.
                api.vkCmdDrawIndexed(cmd, dc.ElemCount, 1, dc.IdxOffset + global_idx,
                                     int32_t(dc.VtxOffset) + global_vtx, 0);
            }
            // Advances by the list's full buffers, even when some of its commands were skipped, in
            // step with the copy in render.
            global_vtx += list->VtxBuffer.Size;
            global_idx += list->IdxBuffer.Size;
        }
    }
    api.vkCmdEndRenderPass(cmd);

    if (capture) {
        // Makes the copy wait for the drawing and puts the image into the layout the copy needs.
        // On the shared-memory path final_layout_ is that layout already, so the barrier only
        // orders the two.
        VkImageMemoryBarrier to_src{};
        to_src.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        to_src.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        to_src.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        to_src.oldLayout = final_layout_;
        to_src.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        to_src.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_src.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_src.image = target.image;
        to_src.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        api.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                 VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                                 &to_src);
        // Row length and image height stay 0, which means tightly packed rows: width * 4 bytes
        // each. The size reserved for readback_ and the stride passed to show rely on this.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {extent_.width, extent_.height, 1};
        api.vkCmdCopyImageToBuffer(cmd, target.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   readback_.buffer, 1, &region);
        // Returns the image to the layout the render pass left it in, which presenting expects. No
        // later access needs to be named, as the present waits on a semaphore.
        VkImageMemoryBarrier back = to_src;
        back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        back.dstAccessMask = 0;
        back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        back.newLayout = final_layout_;
        // Makes the copied bytes visible to the CPU. Coherent memory spares the explicit
        // invalidate but not this barrier, and waiting for the fence alone does not cover host
        // reads.
        VkBufferMemoryBarrier host_read{};
        host_read.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        host_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        host_read.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        host_read.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        host_read.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        host_read.buffer = readback_.buffer;
        host_read.size = VK_WHOLE_SIZE;
        api.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                 VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | VK_PIPELINE_STAGE_HOST_BIT,
                                 0, 0, nullptr, 1, &host_read, 1, &back);
    }
    api.vkEndCommandBuffer(cmd);
}

// Draws one frame and shows it. Pixels come back only with `capture` and when the image could be
// read; an empty result without an error means that nothing was drawn or nothing was captured.
engine::Result<std::optional<Pixels>> Renderer::render(ImDrawData *draw, std::array<float, 4> clear,
                                                       int framebuffer_width,
                                                       int framebuffer_height, bool capture) {
    if (framebuffer_width <= 0 || framebuffer_height <= 0)
        return std::nullopt;
    const auto &api = device_->api;
    const VkDevice dev = device_->device;
    // A resized window does not always make the swapchain report itself out of date, so the
    // framebuffer size is compared every frame.
    auto made = [&] { return shm_ ? !targets_.empty() : swapchain_ != VK_NULL_HANDLE; };
    if (!made() || stale_ || extent_.width != std::uint32_t(framebuffer_width) ||
        extent_.height != std::uint32_t(framebuffer_height)) {
        // A differing extent alone is not enough to recreate, since choose_extent may settle on
        // another size than the one asked for. If 801 was asked for and 800 came out, the outer
        // test holds each frame, but sized_for_ still says 801 and the targets are kept.
        if (!made() || stale_ || sized_for_ != std::pair{framebuffer_width, framebuffer_height}) {
            sized_for_ = {framebuffer_width, framebuffer_height};
            if (auto st = recreate_swapchain(framebuffer_width, framebuffer_height); !st)
                return std::unexpected(st.error());
        }
    }
    if (!made() || extent_.width == 0 || extent_.height == 0)
        return std::nullopt;

    // Where a frame's time goes, for the frame-time benchmark: the wait for the slot's last
    // frame, the swapchain image, and the present (which on lavapipe also waits for the frame's
    // drawing on lavapipe's own threads; with the shared-memory copy it is that wait and the
    // copy to the window).
    using Clock = std::chrono::steady_clock;
    const auto log = engine::log::get(engine::log::kLumora);
    const bool timed = log->should_log(spdlog::level::trace);
    const auto t_start = Clock::now();
    auto ms_since = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };

    // Slots are used in turn; with two of them, frames 4, 5 and 6 take slots 0, 1 and 0. frame_
    // grows only after a successful submit, so a call that gives up earlier leaves the slot for
    // the next one.
    Slot &slot = slots_[frame_ % slots_.size()];
    // Has to come before the slot's buffers are refilled or replaced and its command buffer is
    // reset, as the GPU may still be reading them for the slot's previous frame.
    wait_slot(slot);
    const double waited = timed ? ms_since(t_start) : 0;
    const auto t_acquire = Clock::now();

    std::uint32_t index = 0;
    // The starting value steers the loop: success skips it on the shared-memory path, where index
    // 0 is the only target, and out of date lets the first attempt run.
    VkResult r = shm_ ? VK_SUCCESS : VK_ERROR_OUT_OF_DATE_KHR;
    for (int attempt = 0; attempt < 2 && r == VK_ERROR_OUT_OF_DATE_KHR; ++attempt) {
        r = api.vkAcquireNextImageKHR(dev, swapchain_, UINT64_MAX, slot.acquired, VK_NULL_HANDLE,
                                      &index);
        // An out-of-date acquire does not signal the semaphore, so slot.acquired can be used again
        // for the second attempt. If that one fails in the same way, this frame is dropped without
        // an error.
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            if (auto st = recreate_swapchain(framebuffer_width, framebuffer_height); !st)
                return std::unexpected(st.error());
            if (!swapchain_ || extent_.width == 0)
                return std::nullopt;
        }
    }
    if (r == VK_ERROR_OUT_OF_DATE_KHR)
        return std::nullopt;
    // The image was acquired and its semaphore will be signalled, so the frame has to go on and
    // use both. The swapchain is replaced at the next render.
    if (r == VK_SUBOPTIMAL_KHR)
        stale_ = true;
    else if (auto st = check(r, "Bild holen"); !st)
        return std::unexpected(st.error());
    const double acquired = timed ? ms_since(t_acquire) : 0;

    // Vertices and indices of all lists, one after the other.
    if (draw && draw->TotalVtxCount > 0) {
        const VkDeviceSize vbytes = VkDeviceSize(draw->TotalVtxCount) * sizeof(ImDrawVert);
        const VkDeviceSize ibytes = VkDeviceSize(draw->TotalIdxCount) * sizeof(ImDrawIdx);
        if (!reserve(slot.vertices, vbytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
            !reserve(slot.indices, ibytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT))
            return engine::fail("Vulkan: kein Speicher für die Eckpunkte");
        // Writes straight into mapped memory. The order of the lists must be the one record walks
        // through, since its running offsets depend on it.
        auto *v = static_cast<ImDrawVert *>(slot.vertices.mapped);
        auto *i = static_cast<ImDrawIdx *>(slot.indices.mapped);
        for (int l = 0; l < draw->CmdListsCount; ++l) {
            const ImDrawList *list = draw->CmdLists[l];
            std::memcpy(v, list->VtxBuffer.Data, list->VtxBuffer.Size * sizeof(ImDrawVert));
            std::memcpy(i, list->IdxBuffer.Data, list->IdxBuffer.Size * sizeof(ImDrawIdx));
            v += list->VtxBuffer.Size;
            i += list->IdxBuffer.Size;
        }
    }
    // Without a swapchain every frame comes back to be copied to the window.
    const bool take = (capture || shm_) && can_capture_ &&
                      reserve(readback_, VkDeviceSize(extent_.width) * extent_.height * 4,
                              VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    // On this path the read-back is the only way to the window, so its loss is an error. With a
    // swapchain the frame is still shown and merely returns no pixels.
    if (shm_ && !take)
        return engine::fail("Vulkan: kein Speicher für das Bild des Fensters");

    const Target &target = targets_[index];
    record(slot, target, draw, clear, take);
    // Reset only now that a submit follows. The returns above leave the fence signalled, so the
    // next wait for this slot does not hang.
    api.vkResetFences(dev, 1, &slot.done);
    // Vertex work may start before the image is available; only writing colour has to wait. The
    // render pass's dependency names the same stage.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    // Nothing is acquired or presented on the shared-memory path, so waiting for a semaphore there
    // would never end. With a count of 0 the pointers are ignored.
    submit.waitSemaphoreCount = shm_ ? 0 : 1;
    submit.pWaitSemaphores = &slot.acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.cmd;
    submit.signalSemaphoreCount = shm_ ? 0 : 1;
    submit.pSignalSemaphores = &target.rendered;
    if (auto st = check(api.vkQueueSubmit(device_->queue, 1, &submit, slot.done), "Abschicken");
        !st)
        return std::unexpected(st.error());
    ++frame_;
    // The slot remembers the number of its submission, which wait_slot later reports as done. When
    // frame_ goes from 4 to 5, the serial is 5 and textures are recorded for frame 6 from here on.
    slot.serial = frame_;
    textures_->set_recording_frame(frame_ + 1);

    const auto t_present = Clock::now();
    if (shm_) {
        // The bytes are read by the CPU right after this, so the copy on the GPU has to be
        // finished.
        wait_slot(slot);
        const bool shown =
            shm_->show(static_cast<const std::uint8_t *>(readback_.mapped), int(extent_.width),
                       int(extent_.height), std::size_t(extent_.width) * 4);
        if (timed)
            log->trace("vk fence {:.3f} ms, acquire {:.3f} ms, present {:.3f} ms (shared-memory "
                       "copy, 1 images)",
                       waited, acquired, ms_since(t_present));
        if (!shown)
            return engine::fail("Vulkan: das Bild kann nicht ins Fenster kopiert werden");
    } else {
        VkPresentInfoKHR present{};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        // Keeps the image from being shown before its drawing is finished; the submit above
        // signals this semaphore.
        present.pWaitSemaphores = &target.rendered;
        present.swapchainCount = 1;
        present.pSwapchains = &swapchain_;
        present.pImageIndices = &index;
        r = api.vkQueuePresentKHR(device_->queue, &present);
        if (timed)
            log->trace("vk fence {:.3f} ms, acquire {:.3f} ms, present {:.3f} ms ({}, {} images)",
                       waited, acquired, ms_since(t_present), present_mode_name(present_mode_),
                       targets_.size());
        // Both results only mean that the swapchain no longer fits the window. The frame counts as
        // done and the next render replaces the swapchain.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
            stale_ = true;
        else if (auto st = check(r, "Anzeigen"); !st)
            return std::unexpected(st.error());
    }

    // With shared memory `take` is true for each frame, so `capture` is asked again here to spare
    // the copy nobody wants.
    if (!take || !capture)
        return std::nullopt;
    // Needed on the swapchain path, where nothing has waited for this frame yet. After the
    // shared-memory copy the fence is already signalled.
    wait_slot(slot);
    Pixels px;
    px.width = int(extent_.width);
    px.height = int(extent_.height);
    const auto *src = static_cast<const std::uint8_t *>(readback_.mapped);
    // Four bytes a pixel without padding, so 800x600 gives 1,920,000 bytes. They are still in the
    // order of format_, which is why the format is passed on to the conversion below.
    px.rgba.assign(src, src + std::size_t(px.width) * px.height * 4);
    to_rgba(format_.format, px.rgba);
    return std::optional(std::move(px));
}

} // namespace host::vk
