/*
 * Turns pixel arrays in memory into sampled Vulkan images, each with its own descriptor set whose
 * handle doubles as the texture id. Loading runs through `make`, which creates the image and view,
 * picks a shared sampler, takes a set from a growing list of pools, and copies the pixels in with
 * a blocking submit. Releasing a texture only queues its id with the value of `recording_`; the
 * Vulkan objects go once `frames_done` reports that serial or a later one. Until then the entry
 * stays in `entries_`, so destroying the store also covers textures still waiting in the queue.
 */
#include "host/vk_textures.hpp"

#include <cstring>

#include "engine/log.hpp"

namespace host::vk {
namespace {

// Capacity of one descriptor pool. Each set holds a single descriptor, so the same number sizes
// both the sets and the descriptors; with all sets in use, the 257th texture opens a second pool.
constexpr std::uint32_t kSetsPerPool = 256;

// A buffer with its memory, freed together.
struct StagingBuffer {
    // Held by reference, so the device must outlive this guard.
    const Device &dev;
    HostBuffer b;
    ~StagingBuffer() { dev.free_host_buffer(b); }
};

} // namespace

// Construction reports no error directly: after any failed step `layout_` is null. The layout is
// created last in the short-circuited chain, so a failed command pool or fence means no layout was
// made.
TextureStore::TextureStore(Device &device) : dev_(device) {
    // A shared cell holding the store's address. Texture callbacks keep the cell alive, so they
    // can still read it after the store is gone.
    self_ = std::make_shared<TextureStore *>(this);
    const auto &api = dev_.api;
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo lci{};
    lci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    lci.bindingCount = 1;
    lci.pBindings = &binding;
    VkCommandPoolCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    // Command buffers may only be submitted to a queue of their pool's family, so this has to
    // match `dev_.queue`, which `upload` submits to.
    pci.queueFamilyIndex = dev_.queue_family;
    VkFenceCreateInfo fci{};
    fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (api.vkCreateCommandPool(dev_.device, &pci, nullptr, &commands_) != VK_SUCCESS ||
        api.vkCreateFence(dev_.device, &fci, nullptr, &upload_done_) != VK_SUCCESS ||
        api.vkCreateDescriptorSetLayout(dev_.device, &lci, nullptr, &layout_) != VK_SUCCESS)
        layout_ = VK_NULL_HANDLE;
}

// Clears the shared cell first, so texture callbacks that run later do nothing. Then it waits for
// the GPU, because submitted frames may still read the images and sets. Entries go before the
// pools, since `destroy` returns each set to `pools_[e.pool]`.
TextureStore::~TextureStore() {
    *self_ = nullptr;
    const auto &api = dev_.api;
    api.vkDeviceWaitIdle(dev_.device);
    for (auto &[id, e] : entries_)
        destroy(e);
    entries_.clear();
    for (auto s : samplers_)
        if (s)
            api.vkDestroySampler(dev_.device, s, nullptr);
    for (auto p : pools_)
        api.vkDestroyDescriptorPool(dev_.device, p, nullptr);
    if (layout_)
        api.vkDestroyDescriptorSetLayout(dev_.device, layout_, nullptr);
    if (upload_done_)
        api.vkDestroyFence(dev_.device, upload_done_, nullptr);
    if (commands_)
        api.vkDestroyCommandPool(dev_.device, commands_, nullptr);
}

// Samplers are made on first use and shared by all textures with the same options. Returns null if
// creation fails; the slot then stays null and the next call tries again.
VkSampler TextureStore::sampler(host::TextureOptions options) {
    // Two bits select the slot: linear with repeat gives 1, nearest with clamp gives 2, linear
    // with clamp gives 3.
    const std::size_t i = (options.linear ? 1 : 0) + (options.clamp ? 2 : 0);
    if (samplers_[i])
        return samplers_[i];
    const VkFilter filter = options.linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    const VkSamplerAddressMode mode =
        options.clamp ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    VkSamplerCreateInfo sci{};
    sci.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sci.magFilter = filter;
    sci.minFilter = filter;
    sci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sci.addressModeU = mode;
    sci.addressModeV = mode;
    sci.addressModeW = mode;
    // With nearest mipmap selection, a level of detail up to 0.25 still rounds to level 0, the
    // only level uploaded.
    sci.maxLod = 0.25f;
    if (dev_.api.vkCreateSampler(dev_.device, &sci, nullptr, &samplers_[i]) != VK_SUCCESS)
        samplers_[i] = VK_NULL_HANDLE;
    return samplers_[i];
}

// Returns a set together with the index of its pool, which is needed to free it later. Indices
// stay valid because pools are only appended while the store lives.
std::optional<std::pair<VkDescriptorSet, std::size_t>> TextureStore::allocate_set() {
    const auto &api = dev_.api;
    auto try_pool = [&](std::size_t p) -> VkDescriptorSet {
        VkDescriptorSetAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        ai.descriptorPool = pools_[p];
        ai.descriptorSetCount = 1;
        ai.pSetLayouts = &layout_;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (api.vkAllocateDescriptorSets(dev_.device, &ai, &set) != VK_SUCCESS)
            return VK_NULL_HANDLE;
        return set;
    };
    // Tries the newest pool first, then older ones, where released textures may have left room.
    // Testing before decrementing keeps the unsigned index from wrapping and skips the loop when
    // there are no pools.
    for (std::size_t p = pools_.size(); p-- > 0;)
        if (auto set = try_pool(p))
            return std::pair{set, p};
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool};
    VkDescriptorPoolCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Without this flag Vulkan forbids freeing single sets, which `destroy` does.
    pci.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pci.maxSets = kSetsPerPool;
    pci.poolSizeCount = 1;
    pci.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (api.vkCreateDescriptorPool(dev_.device, &pci, nullptr, &pool) != VK_SUCCESS)
        return std::nullopt;
    pools_.push_back(pool);
    if (auto set = try_pool(pools_.size() - 1))
        return std::pair{set, pools_.size() - 1};
    return std::nullopt;
}

// Copies through a staging buffer and blocks until the GPU has finished, so the staging memory and
// command buffer can be freed on return. It uses the one shared fence and the device queue, so
// calls must not overlap each other or other submits to that queue.
bool TextureStore::upload(const Entry &e, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> pixels) {
    const auto &api = dev_.api;
    auto made = dev_.make_host_buffer(pixels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    if (!made)
        return false;
    StagingBuffer staging{dev_, *made};
    std::memcpy(staging.b.mapped, pixels.data(), pixels.size());

    VkCommandBufferAllocateInfo cai{};
    cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cai.commandPool = commands_;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (api.vkAllocateCommandBuffers(dev_.device, &cai, &cmd) != VK_SUCCESS)
        return false;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    api.vkBeginCommandBuffer(cmd, &begin);
    VkImageMemoryBarrier to_dst{};
    to_dst.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    to_dst.srcAccessMask = 0;
    to_dst.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // An undefined old layout lets the driver discard the contents, which is fine because the copy
    // overwrites the whole image.
    to_dst.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    to_dst.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_dst.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_dst.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_dst.image = e.image;
    to_dst.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    api.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             0, 0, nullptr, 0, nullptr, 1, &to_dst);
    // Row length and image height stay zero, which means tightly packed rows: in a one-byte format
    // 3 pixels wide, the second row starts at byte 3.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    api.vkCmdCopyBufferToImage(cmd, staging.b.buffer, e.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               1, &region);
    // Makes the copied data visible to fragment shader reads and moves the image to the layout
    // named in its descriptor.
    VkImageMemoryBarrier to_read = to_dst;
    to_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_read.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    to_read.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_read.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    api.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                             &to_read);
    api.vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    // The fence stays signalled after the previous upload, so it must be reset before it is
    // submitted again.
    bool ok = api.vkResetFences(dev_.device, 1, &upload_done_) == VK_SUCCESS &&
              api.vkQueueSubmit(dev_.queue, 1, &submit, upload_done_) == VK_SUCCESS &&
              api.vkWaitForFences(dev_.device, 1, &upload_done_, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
    api.vkFreeCommandBuffers(dev_.device, commands_, 1, &cmd);
    return ok;
}

host::Texture TextureStore::load(std::string name, std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> rgba, host::TextureOptions options) {
    return make(std::move(name), width, height, rgba, false, options);
}

// Takes one coverage byte per pixel. A byte of 128 is sampled as white with an alpha of about 0.5.
host::Texture TextureStore::load_alpha(std::string name, std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> alpha,
                                       host::TextureOptions options) {
    return make(std::move(name), width, height, alpha, true, options);
}

// Returns an empty texture on bad input or any failure. The pixel span must match exactly: 2×3
// pixels need 24 bytes as RGBA, or 6 as alpha.
host::Texture TextureStore::make(std::string name, std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> pixels, bool alpha,
                                 host::TextureOptions options) {
    const std::size_t bytes_per_pixel = alpha ? 1 : 4;
    // Widening before multiplying keeps large sizes from wrapping at 32 bits. Zero sizes are
    // refused because Vulkan allows neither empty images nor empty buffers.
    if (!ok() || width == 0 || height == 0 ||
        pixels.size() != std::size_t(width) * height * bytes_per_pixel)
        return {};
    const VkFormat format = alpha ? VK_FORMAT_R8_UNORM : VK_FORMAT_R8G8B8A8_UNORM;
    const auto &api = dev_.api;
    Entry e;
    // Usable at any stage, since `destroy` skips handles that are still null.
    auto give_up = [&] {
        destroy(e);
        engine::log::get(engine::log::kLumora)
            ->warn("Textur {} ({}×{}) nicht angelegt", name, width, height);
        return host::Texture{};
    };
    const auto made = dev_.make_device_image(
        image_2d_info(format, {width, height},
                      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT),
        false);
    if (!made)
        return give_up();
    e.image = made->image;
    e.memory = made->memory;
    VkImageViewCreateInfo vci = image_view_info(e.image, format);
    // The coverage byte is read as alpha under white, as from ImGui's RGBA atlas.
    if (alpha)
        vci.components = {VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE,
                          VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_R};
    if (api.vkCreateImageView(dev_.device, &vci, nullptr, &e.view) != VK_SUCCESS) {
        // Vulkan leaves the output handle undefined on failure, so it is nulled before `destroy`
        // looks at it.
        e.view = VK_NULL_HANDLE;
        return give_up();
    }
    const VkSampler s = sampler(options);
    auto set = allocate_set();
    if (!s || !set)
        return give_up();
    e.set = set->first;
    e.pool = set->second;
    VkDescriptorImageInfo image_info{s, e.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = e.set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image_info;
    api.vkUpdateDescriptorSets(dev_.device, 1, &write, 0, nullptr);
    if (!upload(e, width, height, pixels))
        return give_up();

    // A set belongs to one entry until it is freed, so its handle is unique among live entries.
    const auto id = reinterpret_cast<std::uintptr_t>(e.set);
    entries_.emplace(id, e);
    return host::Texture(id, width, height, std::move(name), [self = self_](std::uintptr_t tex) {
        if (*self)
            (*self)->release(tex);
    });
}

// Frames already recorded may still use the texture, so nothing is destroyed here.
void TextureStore::release(std::uintptr_t id) {
    dropped_.push_back({id, recording_});
}

// Call with a serial whose frame the GPU has finished. Stopping at the first later entry relies on
// the queue being ordered by frame: with 4, 5 and 7 queued, serial 5 frees the first two.
void TextureStore::frames_done(std::uint64_t serial) {
    while (!dropped_.empty() && dropped_.front().frame <= serial) {
        if (auto it = entries_.find(dropped_.front().id); it != entries_.end()) {
            destroy(it->second);
            // Must follow at once, because the driver may hand the freed set's handle, and so this
            // id, to the next texture.
            entries_.erase(it);
        }
        dropped_.pop_front();
    }
}

// Does not wait, so the GPU must be done with the entry. The view goes before its image, and the
// memory last.
void TextureStore::destroy(const Entry &e) {
    const auto &api = dev_.api;
    if (e.set)
        api.vkFreeDescriptorSets(dev_.device, pools_[e.pool], 1, &e.set);
    if (e.view)
        api.vkDestroyImageView(dev_.device, e.view, nullptr);
    if (e.image)
        api.vkDestroyImage(dev_.device, e.image, nullptr);
    if (e.memory)
        api.vkFreeMemory(dev_.device, e.memory, nullptr);
}

} // namespace host::vk
