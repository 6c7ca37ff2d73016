#include "cstream/content_ops.hpp"

#include <functional>
#include <memory>
#include <string_view>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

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

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// True when `real_text` would give `t` back: a plain decimal without superfluous zeros or
// signs, of at most 15 digits (every such decimal is the shortest text of its double). Nearly
// every real of a content stream is of this kind; reading and writing it again costs more than
// all the rest of encoding.
bool is_real_text(std::string_view t) {
    std::size_t i = t.starts_with('-') ? 1 : 0;
    const std::size_t whole_start = i;
    while (i < t.size() && is_digit(t[i]))
        ++i;
    const std::size_t whole = i - whole_start;
    if (whole == 0 || (whole > 1 && t[whole_start] == '0'))
        return false;
    const bool zero = whole == 1 && t[whole_start] == '0';
    std::size_t digits = zero ? 0 : whole;
    if (i == t.size())
        return !(zero && whole_start == 1); // "-0" is written "0"
    if (t[i] != '.')
        return false;
    const std::size_t fraction_start = ++i;
    while (i < t.size() && is_digit(t[i]))
        ++i;
    const std::size_t fraction = i - fraction_start;
    if (i != t.size() || fraction == 0 || t[i - 1] == '0')
        return false;
    digits += fraction;
    return digits <= 15;
}

void write_operand(std::string &out, QPDFObjectHandle o) {
    if (o.isReal()) {
        std::string written = o.getRealValue();
        if (is_real_text(written))
            out += written;
        else
            out += engine::real_text(o.getNumericValue());
    } else {
        out += o.unparse();
    }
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

bool is_white(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
}
bool ends_token(const std::string &data, std::size_t i) {
    if (i == data.size())
        return true;
    const char c = data[i];
    return is_white(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '{' || c == '}' || c == '/' || c == '%';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The plain token at `pos` (after white space), read as qpdf's tokenizer reads it: an integer,
// a real, a name of letters, digits and . _ - + * :, an operator of letters, digits and * ' ",
// an array bracket. Nothing for anything else, which qpdf's tokenizer reads instead.
std::optional<QPDFTokenizer::Token> plain_token(const std::string &data, std::size_t &pos) {
    using T = QPDFTokenizer;
    std::size_t i = pos;
    while (i < data.size() && is_white(data[i]))
        ++i;
    if (i == data.size()) {
        pos = i;
        return T::Token(T::tt_eof, "");
    }
    const std::size_t start = i;
    const char c = data[i];
    T::token_type_e type;
    if (c == '[' || c == ']') {
        ++i;
        type = c == '[' ? T::tt_array_open : T::tt_array_close;
    } else if (c == '/') {
        ++i;
        while (i < data.size() &&
               (is_letter(data[i]) || is_digit(data[i]) || data[i] == '.' || data[i] == '_' ||
                data[i] == '-' || data[i] == '+' || data[i] == '*' || data[i] == ':'))
            ++i;
        if (i == start + 1 || !ends_token(data, i))
            return std::nullopt;
        type = T::tt_name;
    } else if (is_digit(c) || c == '+' || c == '-' || c == '.') {
        if (c == '+' || c == '-')
            ++i;
        std::size_t digits = 0;
        while (i < data.size() && is_digit(data[i]))
            ++i, ++digits;
        const bool point = i < data.size() && data[i] == '.';
        if (point)
            ++i;
        while (i < data.size() && is_digit(data[i]))
            ++i, ++digits;
        if (digits == 0 || !ends_token(data, i))
            return std::nullopt;
        type = point ? T::tt_real : T::tt_integer;
    } else if (is_letter(c) || c == '*' || c == '\'' || c == '"') {
        while (i < data.size() && (is_letter(data[i]) || is_digit(data[i]) || data[i] == '*' ||
                                   data[i] == '\'' || data[i] == '"'))
            ++i;
        if (!ends_token(data, i))
            return std::nullopt;
        type = T::tt_word;
    } else {
        return std::nullopt;
    }
    pos = i;
    std::string text = data.substr(start, i - start);
    if (type == T::tt_word && (text == "true" || text == "false"))
        type = T::tt_bool;
    else if (type == T::tt_word && text == "null")
        type = T::tt_null;
    return T::Token(type, text);
}

// Content made only of numbers, names, strings, booleans, nulls, arrays of these and operators
// read straight from qpdf's tokenizer: the same operations qpdf's parser gives, without the
// bookkeeping it does for every object (a large figure holds hundreds of thousands of
// operands). Anything else (dictionaries, inline images, references, a bad or cut-off token, an
// unclosed array) gives nothing, and the content goes through the parser.
std::optional<Operations> simple_operations(const std::string &data) {
    using T = QPDFTokenizer;
    // A view of the data, not a copy: `data` outlives the input source.
    Buffer buffer(reinterpret_cast<unsigned char *>(const_cast<char *>(data.data())), data.size());
    auto input = std::make_shared<BufferInputSource>("content", &buffer);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    Operations ops;
    std::vector<QPDFObjectHandle> operands;
    std::vector<std::vector<QPDFObjectHandle>> arrays; // open arrays, innermost last
    constexpr std::size_t kMaxDepth = 100;
    constexpr std::size_t kLongestInteger = 18; // still within 64 bits
    std::size_t pos = 0;
    auto next = [&] {
        if (auto plain = plain_token(data, pos))
            return std::move(*plain);
        input->seek(qpdf_offset_t(pos), SEEK_SET);
        T::Token token = tokenizer.readToken(input, "content", true);
        pos = std::size_t(input->tell());
        return token;
    };
    for (;;) {
        const T::Token token = next();
        QPDFObjectHandle value;
        switch (token.getType()) {
        case T::tt_eof:
            if (!arrays.empty())
                return std::nullopt;
            // Operands left without an operator are dropped, as the parser's callback drops them.
            return ops;
        case T::tt_integer:
            if (token.getValue().size() > kLongestInteger)
                return std::nullopt;
            value = QPDFObjectHandle::newInteger(QUtil::string_to_ll(token.getValue().c_str()));
            break;
        case T::tt_real:
            value = QPDFObjectHandle::newReal(token.getValue());
            break;
        case T::tt_name:
            if (token.getRawValue().find('#') != std::string::npos)
                return std::nullopt;
            value = QPDFObjectHandle::newName(token.getValue());
            break;
        case T::tt_string:
            value = QPDFObjectHandle::newString(token.getValue());
            break;
        case T::tt_bool:
            value = QPDFObjectHandle::newBool(token.getValue() == "true");
            break;
        case T::tt_null:
            value = QPDFObjectHandle::newNull();
            break;
        case T::tt_array_open:
            if (arrays.size() >= kMaxDepth)
                return std::nullopt;
            arrays.emplace_back();
            continue;
        case T::tt_array_close: {
            if (arrays.empty())
                return std::nullopt;
            value = QPDFObjectHandle::newArray(arrays.back());
            arrays.pop_back();
            break;
        }
        case T::tt_word: {
            const std::string &op = token.getValue();
            if (!arrays.empty() || op == "BI" || op == "ID" || op == "EI" || op == "R")
                return std::nullopt;
            // The operands move into a vector of their own size; this one keeps its room
            // for the next operation.
            ops.push_back({{std::make_move_iterator(operands.begin()),
                            std::make_move_iterator(operands.end())},
                           op,
                           {}});
            operands.clear();
            continue;
        }
        default:
            return std::nullopt;
        }
        (arrays.empty() ? operands : arrays.back()).push_back(std::move(value));
    }
}

} // namespace

engine::Result<Operations> page_operations(QPDFObjectHandle page) {
    return parse_checked(*page.getOwningQPDF(),
                         [&](Collector &c) { QPDFPageObjectHelper(page).parseContents(&c); });
}

engine::Result<Operations> operations_from_bytes(QPDF &pdf, const std::string &data) {
    std::optional<Operations> simple;
    try {
        simple = simple_operations(data);
    } catch (const std::exception &) {
        // The parser below meets the same trouble and reports it.
    }
    if (simple)
        return std::move(*simple);
    return parsed_operations(pdf, data);
}

engine::Result<Operations> parsed_operations(QPDF &pdf, const std::string &data) {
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
                // The parser hands the white space before EI over with the data; another one
                // would make the image a byte longer at every edit.
                if (o.image_data.empty() || !is_white(o.image_data.back()))
                    out += '\n';
                out += "EI\n";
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
