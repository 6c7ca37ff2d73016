// Frame time of the canvas logic with tracemonkey.pdf open at 100 %, scrolling through all pages
// one wheel notch per frame at a 60 Hz pace. Runs headless: the view, render-cache and gesture
// rules and the tab's request and reply handling run for real against the engine; the ImGui
// painting is not part of it. Prints median and worst frame, render requests in flight, and how
// many page draws had to show the placeholder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/document_tab.hpp"
#include "bench_support.hpp"
#include "canvas/gestures.hpp"
#include "canvas/render_cache.hpp"
#include "canvas/tab_pages.hpp"
#include "canvas/view.hpp"
#include "engine/engine.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Textures without a GPU: the bench measures the canvas, not the upload.
class NullTextures final : public host::TextureStore {
  public:
    host::Texture load(std::string name, std::uint32_t w, std::uint32_t h,
                       std::span<const std::uint8_t>, host::TextureOptions) override {
        return host::Texture(++next_, w, h, std::move(name), [](std::uintptr_t) {});
    }

  private:
    std::uintptr_t next_ = 0;
};

} // namespace

int main(int argc, char **argv) {
    const char *file = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    auto session = bench::start_and_open(file);
    if (!session)
        return 1;
    const engine::EngineHandle *engine = &session->engine;
    const engine::OpenedDocument *opened = &session->doc;
    app::DocumentTab tab(opened->id, opened->summary, Clock::now());
    tab.fit = app::FitMode::None;
    tab.zoom = 1.0f;
    NullTextures textures;
    canvas::CanvasState state;
    canvas::GestureTracker tracker;
    const canvas::Vec2 size{1100, 780}; // the central area of a 1440 × 920 window
    const float ppp = 1.0f;

    std::vector<double> frame_ms;
    std::size_t max_in_flight = 0;
    std::size_t placeholders = 0;
    std::size_t draws = 0;
    std::size_t requests = 0;
    bool at_end = false;
    int frames_after_end = 0;
    auto next = Clock::now();
    while (frames_after_end < 30) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        const auto t0 = Clock::now();

        std::vector<std::string> errors;
        tab.poll_replies(textures, errors, t0);

        canvas::TabView &view = tab;
        view.fit = canvas::FitMode::None;
        canvas::ViewFrameInput in;
        in.canvas_size = size;
        in.hovered = true;
        in.hover = canvas::Vec2{550, 390};
        in.wheel = canvas::wheel_input(0, -1, {});
        in.now = t0;
        auto vf =
            canvas::update_view(view, state, tab.summary.page_sizes, tab.summary.page_count, in);

        const auto bucket = canvas::render_bucket(view.zoom, ppp);
        const bool settling = canvas::zoom_settling(view, t0);
        canvas::GestureContext ctx{
            canvas::Tool::Select,   true,     in.hover, vf.origin, vf.visible, vf.layout.pages,
            tab.summary.page_sizes, view.zoom};
        canvas::update_hover(state, ctx);
        const auto before = tab.renders.pending.size();
        const auto pages =
            canvas::prepare_pages(tab, engine, vf.visible, bucket, settling, ppp, t0);
        for (const auto &p : pages) {
            ++draws;
            if (!p.plan.texture)
                ++placeholders;
        }
        if (tab.renders.pending.size() > before)
            requests += tab.renders.pending.size() - before;
        auto gf = canvas::recognise_gestures(tracker, {}, {0, 0, size.x, size.y}, true, t0);
        (void)canvas::run_gestures(state, gf, ctx);

        frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        max_in_flight = std::max(max_in_flight, tab.renders.pending.size());
        const float max_scroll = std::max(vf.layout.content.y - size.y, 0.0f);
        if (view.scroll.y >= max_scroll)
            at_end = true;
        if (at_end)
            ++frames_after_end;
    }

    auto sorted = frame_ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("canvas frames: %zu over %llu pages at 100 %% (one 50-point notch per frame)\n",
                frame_ms.size(), static_cast<unsigned long long>(tab.summary.page_count));
    std::printf("frame time: median %.3f ms, worst %.3f ms (budget 16.7 ms: median %.4f, worst "
                "%.4f of it)\n",
                sorted[sorted.size() / 2], sorted.back(), sorted[sorted.size() / 2] / 16.667,
                sorted.back() / 16.667);
    std::printf("render requests: %zu sent, at most %zu in flight\n", requests, max_in_flight);
    std::printf("page draws: %zu, with placeholder %zu (%.3f)\n", draws, placeholders,
                draws ? double(placeholders) / double(draws) : 0.0);
    return 0;
}
