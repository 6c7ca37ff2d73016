/*
 * Starts a detached thread that names itself before running its body, and turns the
 * std::system_error of a refused thread into false.
 */
#include "platform/job.hpp"

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>

namespace platform {

bool start_named_thread(const char *name, std::move_only_function<void()> body) {
    try {
        std::thread([name, body = std::move(body)]() mutable {
            name_this_thread(name);
            body();
        }).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

void name_this_thread(const char *name) {
    // pthread_setname_np rejects a longer name instead of cutting it.
    const std::string cut = std::string(name).substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

} // namespace platform
