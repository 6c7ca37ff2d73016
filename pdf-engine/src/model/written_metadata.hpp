// The catalog's XMP packet in a document PDFium has just written.
//
// PDFium writes the metadata stream as it holds it in memory: it drops the stream's filter but
// keeps the data as stored (still filtered), and in an encrypted file it leaves the data
// unencrypted, while every reader decodes and decrypts that stream like any other. The packet
// would read as noise. PDFium never changes the packet it loaded (the engine edits metadata
// through the object model and loads the result), so the packet as loaded is read once from
// the bytes PDFium loaded, and a written file that lost it gets an update appended that stores
// it again: the object keeps its number, the rest of the file keeps its bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/engine_command.hpp"
#include "engine/error.hpp"

namespace engine {

// What a document was loaded from: an open file or bytes in memory.
struct SourceView {
    int fd = -1;
    std::span<const std::uint8_t> bytes;
};

// The metadata stream of a document as it was loaded.
struct LoadedMetadata {
    bool present = false;
    bool filtered = false;
    std::string
        entries;      // the stream dictionary but its length, as PDF text ("/Type /Metadata ...")
    std::string data; // the data as stored (filtered), decrypted
};

// Reads the catalog's metadata stream from `source`, decrypted with `password`. A source that
// holds none (a new document) gives `present` false.
Result<LoadedMetadata> read_loaded_metadata(SourceView source, const std::string &password);

// When `saved` (written by PDFium from a document that loaded `loaded`, opened by `password`)
// lost the packet, appends the update that stores it again, encrypted as the file's other
// streams where the file encrypts its metadata. On failure `saved` is as it was.
Status restore_written_metadata(Bytes &saved, const LoadedMetadata &loaded,
                                const std::string &password);

} // namespace engine
