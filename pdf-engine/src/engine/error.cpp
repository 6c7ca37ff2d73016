#include "engine/error.hpp"

namespace engine {

bool Error::has_message(std::string_view text) const {
    for (const auto& m : chain_)
        if (m == text)
            return true;
    return false;
}

std::string Error::full_text() const {
    std::string out;
    for (const auto& m : chain_) {
        if (!out.empty())
            out += ": ";
        out += m;
    }
    return out;
}

} // namespace engine
