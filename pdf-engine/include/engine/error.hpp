// Error values with a chain of context texts. The outermost text is what the user sees; the
// inner ones say why. Failures travel as std::expected<T, Error>; no exception crosses a module.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace engine {

// Failures the caller answers with something other than a message, told apart by their kind
// rather than by their text.
enum class ErrorKind : std::uint8_t {
    Plain,
    // A save over the document's own file found that file changed by someone else since this
    // program opened or last wrote it; nothing was written. Saving anyway or elsewhere is the
    // user's choice.
    FileChangedOnDisk,
    // The file is encrypted and the password was missing or wrong: the user is asked for it.
    PasswordNeeded,
    // The folder refuses new files and the file cannot be written over safely: saving elsewhere
    // is the way out.
    InPlaceSaveUnsafe,
};

class Error {
  public:
    Error() : chain_{std::string{}} {}
    explicit Error(std::string message) : chain_{std::move(message)} {}

    template <class... Args> static Error make(fmt::format_string<Args...> f, Args &&...args) {
        return Error(fmt::format(f, std::forward<Args>(args)...));
    }

    // Puts a context text on top; the former outermost message becomes its cause.
    Error &context(std::string text) & {
        chain_.insert(chain_.begin(), std::move(text));
        return *this;
    }
    Error &&context(std::string text) && {
        chain_.insert(chain_.begin(), std::move(text));
        return std::move(*this);
    }
    template <class A0, class... Args>
    Error &&context(fmt::format_string<A0, Args...> f, A0 &&a0, Args &&...args) && {
        return std::move(*this).context(
            fmt::format(f, std::forward<A0>(a0), std::forward<Args>(args)...));
    }

    // The outermost message: what a toast or a failure line shows.
    const std::string &message() const { return chain_.front(); }
    // The innermost message: the original failure.
    const std::string &root_cause() const { return chain_.back(); }
    // Every message, outermost first.
    const std::vector<std::string> &chain() const { return chain_; }
    // True when one message of the chain is exactly `text` (not a part of a longer one).
    bool has_message(std::string_view text) const;
    // "outer: inner: innermost", for log lines.
    std::string full_text() const;

    // PDFium's load error code (1..6) when this is a failed PDFium load; 0 otherwise.
    int pdfium_load_code() const { return pdfium_load_code_; }
    Error &&with_pdfium_load_code(int code) && {
        pdfium_load_code_ = code;
        return std::move(*this);
    }

    // What kind of failure this is; contexts put on top keep it.
    ErrorKind kind() const { return kind_; }
    Error &&with_kind(ErrorKind kind) && {
        kind_ = kind;
        return std::move(*this);
    }

  private:
    std::vector<std::string> chain_;
    int pdfium_load_code_ = 0;
    ErrorKind kind_ = ErrorKind::Plain;
};

template <class T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}
template <class A0, class... Args>
std::unexpected<Error> fail(fmt::format_string<A0, Args...> f, A0 &&a0, Args &&...args) {
    return std::unexpected(
        Error(fmt::format(f, std::forward<A0>(a0), std::forward<Args>(args)...)));
}

// The German text for an errno value: the one table through which opening, saving, exporting
// and inserting name a failure of the system.
std::string system_error_text(int err);

// Wraps a failure in a context text; a success passes through unchanged.
template <class T> Result<T> with_context(Result<T> r, std::string text) {
    if (!r)
        return std::unexpected(std::move(r.error()).context(std::move(text)));
    return r;
}

} // namespace engine
