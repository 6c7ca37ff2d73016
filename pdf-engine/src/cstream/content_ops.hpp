// A content stream as a list of operations: read with qpdf's tokenising parser, written back by
// our own encoder (operands through `unparse()`, reals through `real_text`).
#pragma once

#include <string>
#include <vector>

#include "../engine/object_model.hpp"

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
// Content bytes already decoded.
engine::Result<Operations> operations_from_bytes(QPDF &pdf, const std::string &data);

// The operations as content bytes, one operation per line.
engine::Result<std::string> encode_operations(const Operations &ops);

} // namespace cstream
