// A stand-in for the engine thread: the test sees every command and answers it itself, either
// by hand (polled requests) or from a responder thread (requests that wait for their reply).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/engine_command.hpp"
#include "host/texture.hpp"

namespace test {

class FakeEngine {
  public:
    FakeEngine() {
        auto [tx, rx] = engine::make_channel<engine::EngineCommand>();
        handle_.emplace(tx);
        stop_tx_ = tx;
        rx_ = std::move(rx);
    }
    ~FakeEngine() { stop(); }

    const engine::EngineHandle &handle() const { return *handle_; }

    // Every command queued so far (only while no responder runs).
    std::vector<engine::EngineCommand> take() {
        std::vector<engine::EngineCommand> out;
        for (;;) {
            auto r = rx_.try_recv();
            if (r.status != engine::RecvStatus::Value)
                return out;
            out.push_back(std::move(*r.value));
        }
    }

    // Answers every command on a thread of its own; `handler` gets each command in order.
    void respond(std::function<void(engine::EngineCommand &)> handler) {
        responder_ = std::thread([this, handler = std::move(handler)] {
            for (;;) {
                auto cmd = rx_.recv();
                if (!cmd || std::holds_alternative<engine::EngineCommand::Shutdown>(cmd->kind))
                    return;
                {
                    std::lock_guard lock(mutex_);
                    seen_.push_back(cmd->kind.index());
                }
                handler(*cmd);
            }
        });
    }

    // Kind indices of the commands the responder saw, in order.
    std::vector<std::size_t> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    void stop() {
        if (responder_.joinable()) {
            stop_tx_.send(engine::EngineCommand::Shutdown{});
            responder_.join();
        }
    }

  private:
    std::optional<engine::EngineHandle> handle_;
    engine::Sender<engine::EngineCommand> stop_tx_;
    engine::Receiver<engine::EngineCommand> rx_;
    std::thread responder_;
    std::mutex mutex_;
    std::vector<std::size_t> seen_;
};

template <class K> K *as(engine::EngineCommand &c) {
    return std::get_if<K>(&c.kind);
}

inline engine::DocSummary summary_of(std::uint64_t pages,
                                     std::optional<std::filesystem::path> path = {}, float w = 600,
                                     float h = 800) {
    engine::DocSummary s;
    s.page_count = pages;
    s.page_sizes.assign(pages, {w, h});
    s.path = std::move(path);
    return s;
}

inline engine::PageBitmap bitmap(std::uint32_t w, std::uint32_t h) {
    return {std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0xff), w, h};
}

// Counts the textures alive, so tests see both uploads and frees.
class FakeTextures final : public host::TextureStore {
  public:
    host::Texture load(std::string name, std::uint32_t w, std::uint32_t h,
                       std::span<const std::uint8_t>, host::TextureOptions) override {
        names.push_back(name);
        ++*live;
        return host::Texture(++next_, w, h, std::move(name),
                             [live = live](std::uintptr_t) { --*live; });
    }
    std::vector<std::string> names;
    std::shared_ptr<int> live = std::make_shared<int>(0);

  private:
    std::uintptr_t next_ = 0;
};

} // namespace test
