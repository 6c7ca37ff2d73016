// Starting the engine thread.
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <memory>

#include "engine/engine.hpp"
#include "service/loop.hpp"

namespace engine {
namespace {

// 33,554,432 bytes; start_engine sets this on the thread attributes, so the engine does not depend
// on the platform's default stack size.
constexpr std::size_t kEngineStackBytes = 32u * 1024 * 1024;

// Carries everything through the single void pointer that pthread_create passes on. start_engine
// owns it until the thread exists, then engine_thread_entry does.
struct EngineThreadState {
    std::vector<std::filesystem::path> search_folders;
    Sender<Status> started;
    Receiver<EngineCommand> commands;
};

// Reports once through started, either the binding error or success, because start_engine blocks
// on that report. The library is a local here, so it outlives engine_loop, which only borrows it.
void engine_thread_main(std::vector<std::filesystem::path> search_folders, Sender<Status> started,
                        Receiver<EngineCommand> commands) {
    auto lib = bind_pdfium(search_folders);
    if (!lib) {
        started.send(std::unexpected(std::move(lib.error())));
        return;
    }
    started.send(Status{});
    started.reset();
    engine_loop(*lib, std::move(commands));
}

void *engine_thread_entry(void *arg) {
    pthread_setname_np(pthread_self(), "pdf-engine");
    std::unique_ptr<EngineThreadState> state(static_cast<EngineThreadState *>(arg));
    engine_thread_main(std::move(state->search_folders), std::move(state->started),
                       std::move(state->commands));
    return nullptr;
}

} // namespace

Result<EngineHandle> start_engine(std::vector<std::filesystem::path> search_folders) {
    // A save beyond the file size limit must fail with EFBIG and be reported, not end the
    // program with every unsaved edit.
    ::signal(SIGXFSZ, SIG_IGN);
    finish_interrupted_saves();
    auto [cmd_tx, cmd_rx] = make_channel<EngineCommand>();
    auto [start_tx, start_rx] = make_channel<Status>();
    auto state = std::make_unique<EngineThreadState>(
        EngineThreadState{std::move(search_folders), std::move(start_tx), std::move(cmd_rx)});

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kEngineStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // Passes get() rather than release(), so a failed creation still frees the state. The error
    // comes back as the return value, not in errno, hence strerror(rc).
    const int rc = pthread_create(&thread, &attr, engine_thread_entry, state.get());
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return fail("Engine-Thread konnte nicht gestartet werden: {}", std::strerror(rc));
    // The thread may already have freed the state by now; release() only forgets the pointer and
    // never touches the object.
    state.release(); // now owned by the thread

    // Two layers of failure: no outcome means the sender vanished without reporting, while an
    // outcome holding an error is the one from bind_pdfium.
    auto outcome = start_rx.recv();
    if (!outcome)
        return fail("Engine-Thread beendet");
    if (!*outcome)
        return std::unexpected(std::move(outcome->error()));
    return EngineHandle(std::move(cmd_tx));
}

} // namespace engine
