/*
 * Turns PDF content streams into a flat list of operations and back into bytes. Both readers run
 * qpdf's parser with a Collector that appends to a local list, which is returned only if parsing
 * succeeds. An inline image travels as one "BI" operation holding its dictionary entries as
 * operands and its bytes separately, and the encoder relies on that form to write it out again.
 */
#include "content_ops.hpp"

#include <qpdf/QPDFPageObjectHelper.hh>

namespace unwrap {
namespace {

// Collects operands until their operator arrives; folds BI … ID <data> EI into one operation.
class Collector : public QPDFObjectHandle::ParserCallbacks {
  public:
    explicit Collector(Operations &out) : out_(out) {}
    void handleObject(QPDFObjectHandle obj) override {
        // Image bytes arrive as an object of their own between ID and EI. They are set aside here,
        // or they would land among the dictionary's operands.
        if (obj.isInlineImage()) {
            image_data_ = obj.getInlineImageValue();
            return;
        }
        if (!obj.isOperator()) {
            operands_.push_back(obj);
            return;
        }
        const std::string op = obj.getOperatorValue();
        if (op == "BI") {
            in_image_ = true;
            operands_.clear();
            return;
        }
        if (in_image_) {
            // ID adds no operation and leaves the operands alone: the keys and values gathered
            // since BI must survive until EI.
            if (op == "ID")
                return;
            if (op == "EI") {
                out_.push_back({std::move(operands_), "BI", std::move(image_data_)});
                // A moved-from vector has no guaranteed content, so it is cleared before the next
                // operation collects into it.
                operands_.clear();
                image_data_.clear();
                in_image_ = false;
                return;
            }
        }
        out_.push_back({std::move(operands_), op, {}});
        operands_.clear();
    }
    // Input that ends inside an image fails as a whole instead of yielding a list that lacks the
    // image.
    void handleEOF() override {
        if (in_image_)
            throw std::runtime_error("Inline-Bild ohne EI");
    }

  private:
    Operations &out_;
    std::vector<QPDFObjectHandle> operands_;
    std::string image_data_;
    bool in_image_ = false;
};

// Reals are formatted by real_text from their numeric value; integers, names, strings and the rest
// keep qpdf's own spelling.
void write_operand(std::string &out, QPDFObjectHandle o) {
    if (o.isReal())
        out += engine::real_text(o.getNumericValue());
    else
        out += o.unparse();
}

} // namespace

engine::Result<Operations> page_operations(QPDFObjectHandle page) {
    Operations ops;
    auto r = engine::guarded([&]() -> engine::Status {
        Collector c(ops);
        QPDFPageObjectHelper(page).parseContents(&c);
        return {};
    });
    if (!r)
        return std::unexpected(std::move(r.error()));
    return ops;
}

engine::Result<Operations> operations_from_bytes(QPDF &pdf, const std::string &data) {
    Operations ops;
    auto r = engine::guarded([&]() -> engine::Status {
        Collector c(ops);
        // The parser takes an object, not bytes, so the data is wrapped in a new stream belonging
        // to pdf.
        QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&pdf, data), &c);
        return {};
    });
    if (!r)
        return std::unexpected(std::move(r.error()));
    return ops;
}

engine::Result<std::string> encode_operations(const Operations &ops) {
    std::string out;
    auto r = engine::guarded([&]() -> engine::Status {
        for (const auto &o : ops) {
            // Images reverse the usual order, operator first: operands /W 1 /H 1 become "BI /W 1
            // /H 1 ID ", then the data, then EI on its own line.
            if (o.op == "BI") {
                out += "BI";
                for (const auto &v : o.operands) {
                    out += ' ';
                    write_operand(out, v);
                }
                out += " ID ";
                out += o.image_data;
                out += "\nEI\n";
                continue;
            }
            // Operands precede their operator: /F1 and 12 with Tf give the line "/F1 12 Tf".
            for (const auto &v : o.operands) {
                write_operand(out, v);
                out += ' ';
            }
            out += o.op;
            out += '\n';
        }
        return {};
    });
    if (!r)
        return std::unexpected(std::move(r.error()));
    return out;
}

} // namespace unwrap
