// Where an exception becomes an Error value. qpdf and the standard library throw; the engine
// catches at its edge and goes on with a failure, so that no exception crosses its thread.
#pragma once

#include <exception>
#include <string_view>

#include <fmt/format.h>

#include "engine/error.hpp"

namespace engine {

// Goes before the text of an exception that means a fault of the program rather than of the
// file being read.
inline constexpr std::string_view kInternalFailure = "Interner Fehler: ";

// The failure for the exception being handled: its text after `prefix`. Only inside a catch
// block.
inline Error current_exception_error(std::string_view prefix = {}) {
    try {
        throw;
    } catch (const std::exception &e) {
        return Error(fmt::format("{}{}", prefix, e.what()));
    } catch (...) {
        return Error(fmt::format("{}unbekannte Ausnahme", prefix));
    }
}

// Runs `body` and returns what it returns; an exception escaping it becomes the failure.
template <class F>
auto catching_exceptions(F &&body, std::string_view prefix = {}) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return std::unexpected(current_exception_error(prefix));
    }
}

} // namespace engine
