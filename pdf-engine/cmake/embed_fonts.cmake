# Writes the built-in font faces into one C++ source: cmake -DREGULAR=... -DBOLD=... -DOUT=... -P
function(lumora_font_array path name out_var)
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hex_len)
    math(EXPR size "${hex_len} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Break the initializer into lines so compilers and editors stay comfortable.
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
    set(${out_var}
        "alignas(16) extern const std::uint8_t ${name}[${size}] = {\n${bytes}\n};\nextern const std::size_t ${name}_size = ${size};\n"
        PARENT_SCOPE)
endfunction()

lumora_font_array("${REGULAR}" liberation_sans_regular regular)
lumora_font_array("${BOLD}" liberation_sans_bold bold)
file(WRITE "${OUT}.tmp"
    "// Generated at build time from the installed Liberation Sans 2.1.5 (SIL Open Font License).\n"
    "#include <cstddef>\n#include <cstdint>\n\nnamespace engine::builtin {\n"
    "${regular}${bold}"
    "} // namespace engine::builtin\n")
file(RENAME "${OUT}.tmp" "${OUT}")
