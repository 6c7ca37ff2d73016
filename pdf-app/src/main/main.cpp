// lumora's entry point: logging, window options, the renderer choice, then the GUI host.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "app/app.hpp"
#include "autotest/runner.hpp"
#include "engine/cache_folder.hpp"
#include "engine/log.hpp"
#include "host/embedded.hpp"
#include "host/fonts.hpp"
#include "host/host.hpp"
#include "host/image.hpp"
#include "main/startup.hpp"
#include "platform/gpu.hpp"

namespace {
constexpr const char *kAppId = "de.tarvo-it.lumora";
constexpr int kLargeBlock = 256 * 1024;
} // namespace

int main() {
    // Page pictures are megabytes each, made and dropped as the user pages. glibc moves its
    // threshold for mapping a block on its own up to the largest block freed, so after the
    // first page they come from the heaps, where the small blocks allocated between them pin
    // their space and the process grows page by page. A fixed threshold keeps every large
    // block mapped on its own and handed back to the system when it is freed.
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    // First of all: the glyphs are rasterised while the adapters are probed and the window
    // system is asked.
    const auto cache = engine::user_cache_folder();
    const auto fonts =
        host::FontBake::start(cache.empty() ? std::nullopt : std::optional(cache / "fonts.atlas"));
    engine::log::init();
    auto log = engine::log::get(engine::log::kLumora);

    host::WindowOptions options;
    options.title = "lumora";
    options.app_id = kAppId;
    options.icon = host::decode_image(host::embedded::logo_png());
    options.fonts = fonts.get();

    const auto env = startup::read_environment();
    const auto filter = startup::adapter_filter(env.adapter);
    // The adapters are listed on a thread of their own while the window system starts; the
    // choice below waits for the list, and the window is made after it.
    auto listing = std::async(std::launch::async, platform::list_adapters);
    auto window_system = host::WindowSystem::begin();
    const auto adapters = listing.get();
    const auto choice = startup::choose(adapters, env);
    log->info("gpu adapters: {}", startup::quoted_list(startup::describe_adapters(adapters)));
    log->info("renderer choice: {} (hardware gpu: {})", host::renderer_name(choice.renderer),
              choice.hardware);
    if (choice.set_gallium_driver)
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    if (env.autotest_set) {
        if (auto line = autotest::unreadable_script_line(std::getenv("LUMORA_AUTOTEST"))) {
            autotest::write_stderr_line(*line);
            return 2;
        }
    }
    options.glfw_gl_context = env.autotest_set && std::getenv("LUMORA_AUTOTEST_GLFW_CONTEXT");
    if (env.autotest_set)
        std::fprintf(stderr, "autotest: renderer choice %s (hardware gpu %s)\n",
                     host::renderer_name(choice.renderer), choice.hardware ? "true" : "false");

    host::GpuSetup gpu;
    gpu.present = choice.present;
    if (filter) {
        // The GPU renderer picks its adapter by the filter, CPU adapters included.
        gpu.adapter_selector = [filter = *filter](const std::vector<platform::Adapter> &listed) {
            return startup::select_adapter(listed, filter);
        };
    }

    // PDFium loads and the command line's files open while the window is made. After
    // GALLIUM_DRIVER is set: the engine's libraries may read the environment.
    auto engine_start = app::EngineStart::begin();
    auto result = host::run(
        "lumora", options, choice.renderer, gpu,
        [&](host::CreationContext &cc) {
            std::shared_ptr<app::App> a = app::App::create(cc, std::move(engine_start));
            host::AppCallbacks cb;
            app::App *p = a.get();
            cb.owner = a;
            cb.raw_input_hook = [p](host::RawInput &in) { p->raw_input_hook(in); };
            cb.update = [p](host::Frame &f) { p->update(f); };
            cb.save = [p](host::Store &s) { p->save(s); };
            cb.auto_save_interval = app::App::kAutoSaveInterval;
            cb.clear_color = app::App::clear_color();
            cb.persist_gui_memory = true;
            return cb;
        },
        std::move(window_system));
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().full_text().c_str());
        return 1;
    }
    return 0;
}
