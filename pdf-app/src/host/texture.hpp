// Textures in the GUI's texture store, behind a small interface so that the code which turns
// engine replies into textures runs in tests without a GPU.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <imgui.h>

namespace host {

struct TextureOptions {
    bool linear = true; // magnification and minification
    bool clamp = true;  // edges
    bool mipmaps = false;
};

// A shared handle: the texture is freed in the store when the last copy is dropped.
class Texture {
  public:
    Texture() = default;
    Texture(std::uintptr_t id, std::uint32_t width, std::uint32_t height, std::string name,
            std::function<void(std::uintptr_t)> release);

    explicit operator bool() const { return state_ != nullptr; }
    ImTextureID id() const;
    std::uint32_t width() const { return state_ ? state_->width : 0; }
    std::uint32_t height() const { return state_ ? state_->height : 0; }
    const std::string &name() const;

  private:
    struct State {
        std::uintptr_t id = 0;
        std::uint32_t width = 0, height = 0;
        std::string name;
        std::function<void(std::uintptr_t)> release;
        ~State();
    };
    std::shared_ptr<State> state_;
};

class TextureStore {
  public:
    virtual ~TextureStore() = default;
    // `rgba` holds width × height × 4 bytes, rows from the top, straight alpha.
    virtual Texture load(std::string name, std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgba, TextureOptions options) = 0;
};

// The OpenGL store of the running program; needs a current GL context.
class GlTextureStore final : public TextureStore {
  public:
    Texture load(std::string name, std::uint32_t width, std::uint32_t height,
                 std::span<const std::uint8_t> rgba, TextureOptions options) override;
};

} // namespace host
