/*
 * Finds the PDFium shared library, fills a table with its function addresses and publishes that
 * table for the whole process. bind_pdfium walks the candidate folders and hands each path to
 * try_load, which gives back either a complete table or an error. The first complete table goes to
 * install, which initialises the library and then stores the pointer that api() reads. Nothing may
 * call api() before that store, as it dereferences the pointer without a test.
 */
#include "pdfium/bind.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "pdfium/pdfium_api.hpp"

namespace engine::pdf {
namespace {
// Filled once by the first successful binding; never cleared, so the library stays loaded.
std::atomic<const Api *> g_api{nullptr};
} // namespace

// The acquire load pairs with the release store in install, so whoever sees the pointer also sees
// the filled table behind it.
const Api &api() {
    return *g_api.load(std::memory_order_acquire);
}
bool api_installed() {
    return g_api.load(std::memory_order_acquire) != nullptr;
}

} // namespace engine::pdf

namespace engine {
namespace {

namespace fs = std::filesystem;

struct BindError {
    enum class Kind { Load, Resolve, NulInPath, AlreadyInstalled } kind;
    std::string system; // dlerror() text for load and resolution errors

    std::string diagnostic() const {
        switch (kind) {
        case Kind::Load:
            return "Ladefehler (" + (system.empty() ? std::string("ohne Systemmeldung") : system) +
                   ")";
        case Kind::Resolve:
            return "Auflösungsfehler (" +
                   (system.empty() ? std::string("ohne Systemmeldung") : system) + ")";
        case Kind::NulInPath:
            return "NUL-Zeichen im Pfad";
        case Kind::AlreadyInstalled:
            return "Funktionstabelle bereits installiert";
        }
        // Reached only by a value outside the enum, since each enumerator returns above.
        return {};
    }
};

// dlerror hands out its message once and clears it, so the text is copied into a string at the
// first call.
std::string dl_error_text() {
    const char *e = dlerror();
    return e ? std::string(e) : std::string();
}

// Loads one library file and resolves the whole table; the library is released again when a
// function is missing.
std::expected<pdf::Api, BindError> try_load(const std::string &path) {
    // Once a table is installed every further attempt ends here, so a second bind_pdfium reports
    // an error and leaves the first table in place.
    if (pdf::api_installed())
        return std::unexpected(BindError{BindError::Kind::AlreadyInstalled, {}});
    std::string p = path;
    // One trailing NUL is tolerated and dropped. A NUL further inside is refused below, because
    // dlopen would stop reading there and open a different, shorter path.
    if (!p.empty() && p.back() == '\0')
        p.pop_back();
    if (p.find('\0') != std::string::npos)
        return std::unexpected(BindError{BindError::Kind::NulInPath, {}});

    // Drops any older message, so the text read after a failed dlopen belongs to this call.
    dlerror();
    // DEEPBIND keeps PDFium on its own FreeType and allocator even when the program has loaded
    // the system's copies. The address sanitizer's runtime refuses DEEPBIND (its allocator has
    // to stay the one every library calls), so a sanitizer build goes without.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kBindFlags = RTLD_NOW | RTLD_LOCAL;
#else
    constexpr int kBindFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif
    void *module = dlopen(p.c_str(), kBindFlags);
    if (!module)
        return std::unexpected(BindError{BindError::Kind::Load, dl_error_text()});

    pdf::Api table;
    table.module = module;
    std::optional<BindError> missing;
#define LUMORA_PDFIUM_RESOLVE(name, ret, params)                                                   \
    if (!missing) {                                                                                \
        dlerror();                                                                                 \
        void *sym = dlsym(module, #name);                                                          \
        if (!sym)                                                                                  \
            missing = BindError{BindError::Kind::Resolve, dl_error_text()};                        \
        else                                                                                       \
            table.name = reinterpret_cast<decltype(table.name)>(sym);                              \
    }
    // Expands to one dlsym per listed function. The first missing one fills `missing` and the rest
    // are skipped, so the reported text is about that first function.
    LUMORA_PDFIUM_ALL(LUMORA_PDFIUM_RESOLVE)
#undef LUMORA_PDFIUM_RESOLVE
    if (missing) {
        // The message is already copied into `missing`, so unloading the module cannot invalidate
        // it. The partly filled table is discarded with it.
        dlclose(module);
        return std::unexpected(*missing);
    }
    return table;
}

// Initialises the library before the table is published, so api_installed() turns true only for a
// library ready for use. The table is copied to the heap because the caller's own goes out of
// scope.
void install(const pdf::Api &table) {
    table.FPDF_InitLibrary();
    static const pdf::Api *installed = new pdf::Api(table); // lives until the process ends
    pdf::g_api.store(installed, std::memory_order_release);
}

std::optional<fs::path> executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path())
        return std::nullopt;
    return exe.parent_path();
}

// "/opt/app" becomes "/opt/app/" plus the library name, while "./" gets no second slash. An empty
// folder gives the bare name, which dlopen looks up by its own search.
std::string join_library(const fs::path &folder) {
    std::string f = folder.string();
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f + kPdfiumLibraryName;
}

} // namespace

Result<Library> bind_pdfium(const std::vector<fs::path> &search_folders) {
    std::vector<fs::path> candidates;
    if (auto exe = executable_folder())
        candidates.push_back(*exe);
    candidates.insert(candidates.end(), search_folders.begin(), search_folders.end());
    candidates.emplace_back("./");

    std::optional<BindError> last;
    for (const auto &folder : candidates) {
        std::string path = join_library(folder);
        auto table = try_load(path);
        if (!table) {
            // Each failure replaces the one before, so the final message tells only of the last
            // folder tried.
            last = table.error();
            continue;
        }
        log::get(log::kEngine)->info("pdfium bound from {}", path);
        install(*table);
        return Library{};
    }

    // A name without a slash makes dlopen search the system's library paths.
    auto system = try_load(kPdfiumLibraryName);
    if (system) {
        install(*system);
        return Library{};
    }
    return fail("{} nicht gefunden (zuletzt: {}; system: {})", kPdfiumLibraryName,
                last ? last->diagnostic() : std::string("keiner"), system.error().diagnostic());
}

} // namespace engine
