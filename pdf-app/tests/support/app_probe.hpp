// What the tests read back from the application object.
#pragma once

#include <string>
#include <vector>

#include "app/app.hpp"

namespace test {

// The texts of the toasts on screen, oldest first.
inline std::vector<std::string> toast_texts(const app::App &app) {
    std::vector<std::string> out;
    for (const auto &t : app.toasts)
        out.push_back(t.text);
    return out;
}

} // namespace test
