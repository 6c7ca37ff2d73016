#pragma once
// The GPU renderer through Vulkan: the window's swapchain, one pipeline that draws ImGui's draw
// data (a descriptor set per texture, a scissor per command), and the read-back of a finished
// frame for screenshots.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "host/host.hpp"
#include "host/vk_device.hpp"
#include "host/vk_textures.hpp"

struct GLFWwindow;
struct ImDrawData;

namespace host {
class ShmBlit;
}

namespace host::vk {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // top row first
};

class Renderer {
  public:
    // Fails when the device has no usable surface format or a pipeline object cannot be made.
    static engine::Result<std::unique_ptr<Renderer>> create(std::unique_ptr<Device> device,
                                                            PresentMode present);
    ~Renderer();
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    const AdapterInfo &adapter() const { return device_->info; }
    TextureStore &textures() { return *textures_; }
    // Uploads ImGui's font atlas when it has none yet. Call before ImGui::NewFrame.
    void prepare_fonts();
    // Draws one frame to a framebuffer of the given size and presents it; with `capture` the
    // frame's pixels come back. A zero-sized (minimised) window draws nothing.
    engine::Result<std::optional<Pixels>> render(ImDrawData *draw, std::array<float, 4> clear,
                                                 int framebuffer_width, int framebuffer_height,
                                                 bool capture);

  private:
    using Buffer = HostBuffer;
    struct Slot {
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        VkFence done = VK_NULL_HANDLE;
        VkSemaphore acquired = VK_NULL_HANDLE;
        Buffer vertices, indices;
        std::uint64_t serial = 0;
    };
    struct Target {
        VkImage image = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        VkSemaphore rendered = VK_NULL_HANDLE;
        // Set when the image is our own, not the swapchain's.
        VkDeviceMemory memory = VK_NULL_HANDLE;
    };

    explicit Renderer(std::unique_ptr<Device> device, PresentMode present);
    engine::Status init();
    engine::Status make_pipeline();
    engine::Status recreate_swapchain(int framebuffer_width, int framebuffer_height);
    engine::Status make_offscreen_target(VkExtent2D extent);
    engine::Status make_view_and_framebuffer(Target &t, VkExtent2D extent);
    void destroy_targets();
    bool reserve(Buffer &b, VkDeviceSize size, VkBufferUsageFlags usage);
    void free_buffer(Buffer &b);
    void record(const Slot &slot, const Target &target, ImDrawData *draw,
                std::array<float, 4> clear, bool capture);
    void wait_slot(Slot &slot);

    std::unique_ptr<Device> device_;
    std::unique_ptr<TextureStore> textures_;
    PresentMode present_;
    // Set when frames are drawn into an image of our own and copied to the window through
    // shared memory instead of being presented.
    std::unique_ptr<ShmBlit> shm_;
    VkSurfaceFormatKHR format_{};
    VkImageLayout final_layout_ = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkPresentModeKHR present_mode_ = VK_PRESENT_MODE_FIFO_KHR;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D extent_{};
    // The framebuffer size the swapchain was last made for.
    std::pair<int, int> sized_for_{0, 0};
    bool can_capture_ = false;
    bool stale_ = false; // the swapchain reported out of date or suboptimal
    std::vector<Target> targets_;
    std::array<Slot, 2> slots_{};
    std::uint64_t frame_ = 0;
    Buffer readback_;
    host::Texture fonts_;
};

} // namespace host::vk
