#include "host/texture.hpp"

#include <utility>

namespace host {

Texture::Texture(std::uintptr_t id, std::uint32_t width, std::uint32_t height, std::string name,
                 std::function<void(std::uintptr_t)> release)
    : state_(std::make_shared<State>()) {
    // Filled in place: a temporary State would free the texture when it goes.
    state_->id = id;
    state_->width = width;
    state_->height = height;
    state_->name = std::move(name);
    state_->release = std::move(release);
}

Texture::State::~State() {
    if (release)
        release(id);
}

ImTextureID Texture::id() const {
    return state_ ? reinterpret_cast<ImTextureID>(state_->id) : ImTextureID{};
}

const std::string &Texture::name() const {
    static const std::string empty;
    return state_ ? state_->name : empty;
}

} // namespace host
