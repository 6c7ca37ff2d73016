// System libraries the program needs only for some actions (file dialogs, printing, text
// recognition, the update check), opened on first use instead of at start, so that a start
// does not pay for loading and relocating them.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "engine/error.hpp"

namespace platform {

class SharedLibrary {
  public:
    // Opens the first of `names` (sonames such as "libcups.so.2") the dynamic loader finds; the
    // library stays loaded while a copy of the handle lives. `what` names it for the user
    // ("Die Druckbibliothek CUPS").
    static engine::Result<SharedLibrary> open(std::initializer_list<const char *> names,
                                              const std::string &what);

    // The address of `name`, or null when the library lacks it.
    void *find(const char *name) const;

    // Resolves `name` into `slot`; false (and `slot` untouched) when the library lacks it.
    template <class F> bool bind(const char *name, F *&slot) const {
        void *address = find(name);
        if (!address)
            return false;
        slot = reinterpret_cast<F *>(address);
        return true;
    }

    // The file the library was opened from, for messages and logs.
    const std::string &name() const { return name_; }

  private:
    std::shared_ptr<void> handle_;
    std::string name_;
};

// The failure text for a function `symbol` that the opened library lacks (a too old version).
engine::Error missing_function(const SharedLibrary &library, const std::string &what,
                               const char *symbol);

} // namespace platform
