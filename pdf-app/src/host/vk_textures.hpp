#pragma once
// The Vulkan renderer's texture store: one sampled image and one descriptor set per texture
// (the set is the texture's ImGui id). An image dropped by the application is destroyed only
// once every frame that may still draw it has finished on the GPU.
#include <array>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "host/texture.hpp"
#include "host/vk_device.hpp"

namespace host::vk {

class TextureStore final : public host::TextureStore {
  public:
    explicit TextureStore(Device &device);
    ~TextureStore() override;
    TextureStore(const TextureStore &) = delete;
    TextureStore &operator=(const TextureStore &) = delete;

    bool ok() const { return layout_ != VK_NULL_HANDLE; }
    VkDescriptorSetLayout layout() const { return layout_; }

    host::Texture load(std::string name, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgba, host::TextureOptions options) override;
    // One coverage byte a pixel (ImGui's font atlas), sampled as white with that alpha: a
    // quarter of the memory of the same texture in RGBA.
    host::Texture load_alpha(std::string name, std::uint32_t width, std::uint32_t height,
                             std::span<const std::uint8_t> alpha, host::TextureOptions options);

    // The frame the renderer records next: textures dropped from now on may be in it.
    void set_recording_frame(std::uint64_t serial) { recording_ = serial; }
    // Every frame up to `serial` has finished: what was dropped before it is destroyed.
    void frames_done(std::uint64_t serial);
    // Textures whose image still exists (dropped ones waiting for their frames included).
    std::size_t live() const { return entries_.size(); }

  private:
    struct Entry {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkDescriptorSet set = VK_NULL_HANDLE;
        std::size_t pool = 0;
    };
    struct Dropped {
        std::uintptr_t id;
        std::uint64_t frame;
    };
    host::Texture make(std::string name, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> pixels, bool alpha,
                       host::TextureOptions options);
    void destroy(const Entry &e);
    void release(std::uintptr_t id);
    VkSampler sampler(host::TextureOptions options);
    bool upload(const Entry &e, std::uint32_t width, std::uint32_t height,
                std::span<const std::uint8_t> pixels);
    std::optional<std::pair<VkDescriptorSet, std::size_t>> allocate_set();

    Device &dev_;
    VkDescriptorSetLayout layout_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorPool> pools_;
    std::array<VkSampler, 4> samplers_{};
    VkCommandPool commands_ = VK_NULL_HANDLE;
    VkFence upload_done_ = VK_NULL_HANDLE;
    std::unordered_map<std::uintptr_t, Entry> entries_;
    std::deque<Dropped> dropped_;
    std::uint64_t recording_ = 0;
    // Shared with the release callbacks of the textures handed out, which may outlive the store.
    std::shared_ptr<TextureStore *> self_;
};

} // namespace host::vk
