// The two font faces built into the program (Liberation Sans 2.1.5, SIL Open Font License),
// generated at build time from the installed files; never read from disk at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

namespace builtin {
extern const std::uint8_t liberation_sans_regular[];
extern const std::size_t liberation_sans_regular_size;
extern const std::uint8_t liberation_sans_bold[];
extern const std::size_t liberation_sans_bold_size;
} // namespace builtin

inline std::span<const std::uint8_t> builtin_regular_face() {
    return {builtin::liberation_sans_regular, builtin::liberation_sans_regular_size};
}
inline std::span<const std::uint8_t> builtin_bold_face() {
    return {builtin::liberation_sans_bold, builtin::liberation_sans_bold_size};
}

} // namespace engine
