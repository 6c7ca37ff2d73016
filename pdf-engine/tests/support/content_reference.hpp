// The slow way of reading and writing content, for tests that compare the program's shortcuts
// with it: every token through qpdf's parser, every real operand written anew from its value.
#pragma once

#include <string>

#include "cstream/content_ops.hpp"

namespace test {

// The operations with every real operand written anew from its value, as `real_text` writes it
// (reals inside arrays are written by qpdf as they are, either way).
inline cstream::Operations with_reals_anew(cstream::Operations ops) {
    for (auto &o : ops)
        for (auto &v : o.operands)
            if (v.isReal())
                v = QPDFObjectHandle::newReal(engine::real_text(v.getNumericValue()));
    return ops;
}

// The content bytes as the program would write them back had it read them the slow way; the
// failure's text when qpdf's parser cannot read them.
inline std::string encoded_the_slow_way(QPDF &pdf, const std::string &data) {
    auto ops = cstream::parsed_operations(pdf, data);
    if (!ops)
        return "error: " + ops.error().full_text();
    return cstream::encode_operations(with_reals_anew(std::move(*ops))).value_or("failed");
}

// The same bytes read and written as the program reads and writes them.
inline std::string encoded_as_the_program_does(QPDF &pdf, const std::string &data) {
    auto ops = cstream::operations_from_bytes(pdf, data);
    if (!ops)
        return "error: " + ops.error().full_text();
    return cstream::encode_operations(*ops).value_or("failed");
}

} // namespace test
