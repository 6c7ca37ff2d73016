// A content stream as a list of operations: read with qpdf's tokenising parser, written back by
// our own encoder (operands through `unparse()`, reals through `real_text`).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/object_model.hpp"

namespace cstream {

// One operator with its operands. An inline image is one operation "BI" whose operands are
// the image dictionary's keys and values in turn and whose `image_data` holds the bytes
// between ID and EI.
struct Operation {
    std::vector<QPDFObjectHandle> operands;
    std::string op;
    std::string image_data;
};
using Operations = std::vector<Operation>;

// The page's content, all its streams joined. An exception of the parser becomes its message.
engine::Result<Operations> page_operations(QPDFObjectHandle page);
// Content bytes already decoded. Content of plain operands and operators is read straight from
// the tokenizer, the rest by qpdf's parser; the operations are the same either way.
engine::Result<Operations> operations_from_bytes(QPDF &pdf, const std::string &data);

// The same bytes read by qpdf's parser alone: what `operations_from_bytes` falls back to for
// content it cannot read straight from the tokenizer.
engine::Result<Operations> parsed_operations(QPDF &pdf, const std::string &data);

// The operations as content bytes, one operation per line; reals as `real_text` writes them.
engine::Result<std::string> encode_operations(const Operations &ops);

// A PDF matrix [a b c d e f].
using Matrix = std::array<double, 6>;
inline constexpr Matrix kIdentity = {1, 0, 0, 1, 0, 0};

// m applied first, then n (PDF's row-vector convention): cm M makes the CTM M × CTM.
inline Matrix multiply(const Matrix &m, const Matrix &n) {
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

} // namespace cstream
