/*
 * Opens a library with dlopen by trying several names in turn, and looks up symbols in it by name.
 * Copies share one handle, and the last one to go closes it, so an address from find holds only
 * while some copy lives.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace platform {

engine::Result<SharedLibrary> SharedLibrary::open(std::initializer_list<const char *> names,
                                                  const std::string &what) {
    std::string reasons;
    for (const char *name : names) {
        // Clears an older error, so that the text read after a failed dlopen belongs to this name.
        dlerror();
        // Local, so that one library's symbols never stand in for another's.
        void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            SharedLibrary library;
            library.handle_ = std::shared_ptr<void>(handle, [](void *h) { dlclose(h); });
            library.name_ = name;
            return library;
        }
        const char *reason = dlerror();
        if (!reasons.empty())
            reasons += "; ";
        // Failed names add up here, so the error tells why each was refused; the bare name stands
        // in when dlerror has no text.
        reasons += reason ? reason : name;
    }
    return std::unexpected(
        engine::Error(fmt::format("Systembibliothek nicht gefunden ({})", reasons))
            .context(fmt::format("{} konnte nicht geladen werden", what)));
}

void *SharedLibrary::find(const char *name) const {
    if (!handle_)
        return nullptr;
    dlerror();
    return dlsym(handle_.get(), name);
}

engine::Error missing_function(const SharedLibrary &library, const std::string &what,
                               const char *symbol) {
    return engine::Error(
               fmt::format("{} fehlt die Funktion {} (Version zu alt?)", library.name(), symbol))
        .context(fmt::format("{} konnte nicht geladen werden", what));
}

} // namespace platform
