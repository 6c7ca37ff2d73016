#include "content_ops.hpp"

#include <functional>

#include <qpdf/QPDFPageObjectHelper.hh>

namespace cstream {
namespace {

// Collects operands until their operator arrives; folds BI … ID <data> EI into one operation.
class Collector : public QPDFObjectHandle::ParserCallbacks {
  public:
    explicit Collector(Operations &out) : out_(out) {}
    void handleObject(QPDFObjectHandle obj) override {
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
            if (op == "ID")
                return;
            if (op == "EI") {
                out_.push_back({std::move(operands_), "BI", std::move(image_data_)});
                operands_.clear();
                image_data_.clear();
                in_image_ = false;
                return;
            }
        }
        out_.push_back({std::move(operands_), op, {}});
        operands_.clear();
    }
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

void write_operand(std::string &out, QPDFObjectHandle o) {
    if (o.isReal())
        out += engine::real_text(o.getNumericValue());
    else
        out += o.unparse();
}

// Runs the parser and turns what qpdf only warns about into a failure where the content cannot be
// read to its end: a token or inline image cut off by the end of the data.
engine::Result<Operations> parse_checked(QPDF &pdf, const std::function<void(Collector &)> &run) {
    Operations ops;
    const std::size_t warnings_before = pdf.numWarnings();
    auto r = engine::guarded([&]() -> engine::Status {
        Collector c(ops);
        run(c);
        return {};
    });
    if (!r)
        return std::unexpected(std::move(r.error()));
    if (pdf.numWarnings() > warnings_before) {
        const auto warnings = pdf.getWarnings();
        for (std::size_t i = warnings_before; i < warnings.size(); ++i) {
            const std::string &detail = warnings[i].getMessageDetail();
            if (detail.starts_with("EOF while reading token") ||
                detail.starts_with("EOF found while reading inline image"))
                return engine::fail(detail);
        }
    }
    return ops;
}

} // namespace

engine::Result<Operations> page_operations(QPDFObjectHandle page) {
    return parse_checked(*page.getOwningQPDF(),
                         [&](Collector &c) { QPDFPageObjectHelper(page).parseContents(&c); });
}

engine::Result<Operations> operations_from_bytes(QPDF &pdf, const std::string &data) {
    return parse_checked(pdf, [&](Collector &c) {
        QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&pdf, data), &c);
    });
}

engine::Result<std::string> encode_operations(const Operations &ops) {
    std::string out;
    auto r = engine::guarded([&]() -> engine::Status {
        for (const auto &o : ops) {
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

} // namespace cstream
