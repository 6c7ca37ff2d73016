// A command loop of its own on a test thread, with its own document table and numbering, over
// the PDFium that the shared test engine has bound. Used where a test needs numbering from 1.
#pragma once

#include <thread>

#include "engine/engine.hpp"
#include "pdfium/bind.hpp"
#include "service/loop.hpp"
#include "test_support.hpp"

namespace test {

class FreshEngine {
  public:
    FreshEngine() {
        (void)engine_handle(); // binds PDFium in this process
        auto [tx, rx] = engine::make_channel<engine::EngineCommand>();
        handle_.emplace(std::move(tx));
        thread_ = std::thread([rx = std::move(rx)]() mutable {
            engine::engine_loop(engine::Library{}, std::move(rx));
        });
    }
    ~FreshEngine() {
        handle_.reset();
        join();
    }
    const engine::EngineHandle &handle() const { return *handle_; }
    // Drops the handle; the loop answers what is queued and ends.
    void drop_handle() { handle_.reset(); }
    void join() {
        if (thread_.joinable())
            thread_.join();
    }

  private:
    std::optional<engine::EngineHandle> handle_;
    std::thread thread_;
};

} // namespace test
