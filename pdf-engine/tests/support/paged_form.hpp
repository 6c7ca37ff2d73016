// A form spread over pages, made in the test, and the fields a reader lists in a saved file:
// for the operations that take pages away from a document or out of it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doc_helpers.hpp"
#include "model/object_model.hpp"
#include "pdf_bytes.hpp"

namespace test {

// Four pages, each showing "Seite N" at its top. Page 1 holds the field "Name"; page 2 the
// field "Plz", the first widget of "Ort" and the field "Tel" below the field "Gruppe" (which has
// nothing else); page 3 the second widget of "Ort" and the field "Mail"; page 4 no field. The
// calculation order lists "Plz" and "Name". Every field shows its value.
inline std::string paged_form_pdf() {
    auto stream = [](const std::string &dict, const std::string &data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    auto look = [&](const std::string &value) {
        return stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << "
                      "/Helv 3 0 R >> >>",
                      "/Tx BMC BT /Helv 12 Tf 0 g 2 5 Td (" + value + ") Tj ET EMC");
    };
    auto widget = [](const std::string &own, int page, int y, int appearance) {
        return "<< /Type /Annot /Subtype /Widget " + own + " /Rect [50 " + std::to_string(y) +
               " 250 " + std::to_string(y + 20) + "] /F 4 /DA (/Helv 12 Tf 0 g) /P " +
               std::to_string(page) + " 0 R /AP << /N " + std::to_string(appearance) + " 0 R >> >>";
    };
    auto page = [](const std::string &annots, int contents) {
        return "<< /Type /Page /Parent 2 0 R /Annots [" + annots + "] /Contents " +
               std::to_string(contents) + " 0 R >>";
    };
    auto text = [&](int n) {
        return stream("", "BT /Helv 12 Tf 50 800 Td (Seite " + std::to_string(n) + ") Tj ET");
    };
    return pdf_from_objects({
        // 1
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R 10 0 R 12 0 R 15 0 R] "
        "/CO [9 0 R 8 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R 7 0 R] /Count 4 /MediaBox [0 0 595 842] "
        "/Resources << /Font << /Helv 3 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        page("8 0 R", 16), // 4
        page("9 0 R 11 0 R 14 0 R", 17),
        page("13 0 R 15 0 R", 18),
        "<< /Type /Page /Parent 2 0 R /Contents 19 0 R >>",
        widget("/FT /Tx /T (Name) /V (Anna)", 4, 700, 20), // 8
        widget("/FT /Tx /T (Plz) /V (89073)", 5, 700, 21),
        "<< /FT /Tx /T (Ort) /V (Ulm) /Kids [11 0 R 13 0 R] >>",
        widget("/Parent 10 0 R", 5, 650, 22),
        "<< /T (Gruppe) /Kids [14 0 R] >>", // 12
        widget("/Parent 10 0 R", 6, 650, 22),
        widget("/Parent 12 0 R /FT /Tx /T (Tel) /V (0731)", 5, 600, 23),
        widget("/FT /Tx /T (Mail) /V (a@ulm.de)", 6, 600, 24), // 15
        text(1),
        text(2),
        text(3),
        text(4),
        look("Anna"), // 20
        look("89073"),
        look("Ulm"),
        look("0731"),
        look("a@ulm.de"),
    });
}

// The widgets a reader finds on the pages of a saved file with their fields (qpdf's listing of the
// form), each as "full name@page" in page order.
inline std::vector<std::string> listed_fields(const std::filesystem::path &file) {
    const std::string out = run_output("qpdf --json --json-key=acroform " +
                                       shell_quote(file.string()) + " 2>/dev/null");
    std::vector<std::string> fields;
    const auto json = nlohmann::json::parse(out, nullptr, false);
    if (json.is_discarded()) {
        ADD_FAILURE() << "qpdf did not read " << file << ": " << out;
        return fields;
    }
    if (!json.contains("acroform")) // a file without pages has nothing to list
        return fields;
    for (const auto &f : json["acroform"]["fields"]) {
        const auto &page = f["pageposfrom1"];
        fields.push_back(f["fullname"].get<std::string>() + "@" +
                         (page.is_number() ? std::to_string(page.get<int>()) : "?"));
    }
    return fields;
}

// The form of a saved file as a reader of its field tree takes it: whether there is one, its
// terminal fields by full name (with the number of widgets of a field that has several, "Ort/2")
// and its calculation order by name.
struct FieldTree {
    bool present = false;
    std::vector<std::string> fields;
    std::vector<std::string> order;
};
inline void collect_fields(QPDFObjectHandle list, const std::string &prefix,
                           std::vector<std::string> &out) {
    for (int i = 0; list.isArray() && i < list.getArrayNItems(); ++i) {
        QPDFObjectHandle f = list.getArrayItem(i);
        const std::string name =
            prefix + (f.getKey("/T").isString() ? f.getKey("/T").getUTF8Value() : "?");
        QPDFObjectHandle kids = f.getKey("/Kids");
        const bool fields_below =
            kids.isArray() && kids.getArrayNItems() > 0 && kids.getArrayItem(0).hasKey("/T");
        if (fields_below)
            collect_fields(kids, name + ".", out);
        else if (kids.isArray())
            out.push_back(name + "/" + std::to_string(kids.getArrayNItems()));
        else
            out.push_back(name);
    }
}
inline FieldTree field_tree(const std::filesystem::path &file) {
    FieldTree tree;
    const std::string bytes = read_file(file);
    auto m = engine::load_object_model(engine::Bytes(bytes.begin(), bytes.end()));
    EXPECT_TRUE(m) << m.error().full_text();
    if (!m)
        return tree;
    QPDFObjectHandle acro = m->root().getKey("/AcroForm");
    tree.present = acro.isDictionary();
    if (!tree.present)
        return tree;
    collect_fields(acro.getKey("/Fields"), "", tree.fields);
    QPDFObjectHandle order = acro.getKey("/CO");
    for (int i = 0; order.isArray() && i < order.getArrayNItems(); ++i)
        tree.order.push_back(order.getArrayItem(i).getKey("/T").isString()
                                 ? order.getArrayItem(i).getKey("/T").getUTF8Value()
                                 : "?");
    return tree;
}

} // namespace test
