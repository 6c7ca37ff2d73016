// Page resources that PDFium drops while the page's content still names them, put back after
// an edit.
//
// When PDFium writes a page's content anew (FPDFPage_GenerateContent) it removes the page's
// fonts, graphics states and XObjects that none of its page objects records as used. That record
// misses names the content still uses: a graphics state set before a nested `q` (as PDFium opens
// every content stream it writes) or after the last object drawn. The streams PDFium leaves as
// they were still name them, so other readers find an unknown resource — the graphics state of a
// watermark added by an earlier edit, or a transparency the document came with.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cstream/content_ops.hpp"
#include "document/document.hpp"

namespace engine {

// A resource as the content names it: the category ("/Font") and the name ("/F1").
using ResourceName = std::pair<std::string, std::string>;

// The names the operations set with gs, select with Tf and draw with Do: the three categories
// PDFium clears out.
std::set<ResourceName> resource_names_used(const cstream::Operations &ops);

// Puts `entries` into the page's resources: into copies of its resources dictionary (its own or
// the one it inherits) and of the categories changed, so that nothing another page or a form
// refers to changes.
void put_page_resources(QPDFObjectHandle page,
                        const std::vector<std::pair<ResourceName, QPDFObjectHandle>> &entries);

// After an edit that regenerated the content of `pages` (0-based): every name the content of such
// a page uses, lacks, and the same page (the same page object) had in the snapshot taken before
// the edit is put back as it was there, into a resources dictionary of the page's own so that no
// other page sharing the old one changes. The record is then loaded again from the mended bytes;
// nothing of it changes when no name was missing, or on a failure.
Status keep_page_resources(OpenDocument &doc, const Library &lib, const Snapshot &before,
                           const std::set<std::uint64_t> &pages);

} // namespace engine
