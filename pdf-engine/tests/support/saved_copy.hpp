// Saving an edited session through the engine and opening the saved file again as a new
// document, so that a test sees what a user sees after save and reopen.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"

namespace test {

// Saves the session into its folder under `name` and returns the path; empty on failure.
inline fs::path save_copy(const EditSession &s, const std::string &name = "saved.pdf") {
    const fs::path out = s.dir() / name;
    auto r = engine_handle().save(s.id(), out);
    if (!r) {
        ADD_FAILURE() << r.error().full_text();
        return {};
    }
    return out;
}

inline engine::Result<std::vector<engine::PageObjectInfo>> objects_of(const OpenDoc &d,
                                                                      std::uint64_t page) {
    return engine_handle().page_objects_blocking(d.id(), page);
}

inline engine::Result<std::vector<engine::SearchHit>> search_in(const OpenDoc &d,
                                                                const std::string &q) {
    auto rx = engine_handle().search(d.id(), q, false);
    return engine::wait_reply(rx);
}

inline engine::Result<std::vector<engine::FormFieldInfo>> fields_of(engine::DocId id) {
    auto rx = engine_handle().form_fields(id);
    return engine::wait_reply(rx);
}

// The bytes as PDFium writes them after loading them: a real file is not always written back
// byte for byte, so tests that compare bytes across an undo start from this form.
inline std::string pdfium_written(const std::string &pdf) {
    (void)engine_handle();
    const auto turn = engine::testing::hold_pdfium();
    auto doc = engine::load_pdfium_from_bytes(engine::Library{},
                                              engine::Bytes(pdf.begin(), pdf.end()), std::nullopt);
    if (!doc) {
        ADD_FAILURE() << doc.error().full_text();
        return pdf;
    }
    auto out = engine::save_to_bytes(doc->handle());
    if (!out) {
        ADD_FAILURE() << out.error().full_text();
        return pdf;
    }
    return std::string(out->begin(), out->end());
}

} // namespace test
