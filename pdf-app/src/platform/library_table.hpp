// A table of a system library's C functions, resolved when the library is first needed: a
// struct with a `library` member and one pointer a function, each typed from the library's own
// header (decltype(&::cupsGetDests)), so a call through the table is checked as a direct one.
//
//   #define MY_FUNCTIONS(X) X(cupsGetDests) X(cupsFreeDests)
//   struct Cups { platform::SharedLibrary library; MY_FUNCTIONS(LUMORA_LIBRARY_SLOT) };
//   open_table<Cups>({"libcups.so.2"}, "Die Druckbibliothek CUPS",
//                    [](Cups &t, const char *&missing) { MY_FUNCTIONS(LUMORA_LIBRARY_BIND) });
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "platform/shared_library.hpp"

#define LUMORA_LIBRARY_SLOT(name) decltype(&::name) name = nullptr;
// Inside the binding function: resolves `name` into `t.name`, or notes the first one missing.
#define LUMORA_LIBRARY_BIND(name)                                                                  \
    if (!missing && !t.library.bind(#name, t.name))                                                \
        missing = #name;

namespace platform {

namespace detail {
template <class T>
engine::Result<T> load_table(std::initializer_list<const char *> names, const std::string &what,
                             void (*bind_all)(T &, const char *&missing)) {
    auto library = SharedLibrary::open(names, what);
    if (!library)
        return std::unexpected(std::move(library.error()));
    T table;
    table.library = std::move(*library);
    const char *missing = nullptr;
    bind_all(table, missing);
    if (missing)
        return std::unexpected(missing_function(table.library, what, missing));
    return table;
}
} // namespace detail

// The table `T`: on the first call opens the first of `names` and resolves every function
// through `bind_all`, or fails with the library's or the first missing function's German text;
// later calls give the same answer. The first call's initialisation runs under a lock, so
// threads asking at once open the library once. It is never closed, not even at exit: a
// library such as GTK leaves its types registered with GObject and threads of its own running.
template <class T>
const engine::Result<T> &open_table(std::initializer_list<const char *> names,
                                    const std::string &what,
                                    void (*bind_all)(T &, const char *&missing)) {
    static const engine::Result<T> *const table =
        new engine::Result<T>(detail::load_table<T>(names, what, bind_all));
    return *table;
}

} // namespace platform
