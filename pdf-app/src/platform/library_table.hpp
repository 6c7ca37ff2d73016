// A table of a system library's functions, filled on first use: the library opened, every
// function resolved, or one failure that names the library and why it cannot be used.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/error.hpp"
#include "platform/shared_library.hpp"

// A table's member for the function `name`, typed from the library's own header
// (decltype(&::cupsGetDests)), so that a call through the table is checked as a direct one.
#define LUMORA_LIBRARY_SLOT(name) decltype(&::name) name = nullptr;
// Inside open_table's `bind_all(bind, t)`: resolves `name` into `t.name`.
#define LUMORA_LIBRARY_BIND(name) bind(#name, t.name);

namespace platform {

// Opens the first of `names` into `table.library` and resolves the table's functions through
// `bind_all(bind, table)`, where `bind(name, slot)` resolves one. The features that use these
// tables show only an error's outermost text, so the reason goes into that one text.
template <class Table, class BindAll>
engine::Result<Table> open_table(std::initializer_list<const char *> names, const std::string &what,
                                 BindAll bind_all) {
    auto library = SharedLibrary::open(names, what);
    if (!library)
        return std::unexpected(engine::Error(library.error().full_text()));
    Table table;
    table.library = *library;
    const char *missing = nullptr;
    const auto bind = [&](const char *name, auto *&slot) {
        if (!missing && !table.library.bind(name, slot))
            missing = name;
    };
    bind_all(bind, table);
    if (missing)
        return std::unexpected(
            engine::Error(missing_function(table.library, what, missing).full_text()));
    return table;
}

// The table `open()` gives, made on the first call (one thread makes it, the others wait) and
// kept with its library until the process ends: a worker thread may still be inside the library
// while the process ends, so it is never closed.
template <class Table, engine::Result<Table> (*open)()> engine::Result<const Table *> once() {
    static const auto *loaded = new engine::Result<Table>(open());
    if (!*loaded)
        return std::unexpected(loaded->error());
    return &**loaded;
}

} // namespace platform
