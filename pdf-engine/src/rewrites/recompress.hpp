// Making a document smaller: its simple raster images decoded, shrunk to a longest side and
// stored again as JPEG; unfiltered streams compressed with Flate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rewrites/rewrite.hpp"

namespace engine {

struct RecompressResult {
    Bytes bytes;
    std::uint64_t rewritten = 0; // images stored anew
};

// Every image object of the document that qualifies (8-bit, no masks or decode arrays but soft
// masks, stored as JPEG in grey or RGB, or raw or Flate DeviceGray/DeviceRGB) is examined;
// `quality` is limited to 1..100. `password` opens encrypted bytes; they are written back with the
// same security.
Result<RecompressResult>
recompress_images(Bytes bytes, std::uint8_t quality, std::uint32_t max_side,
                  const std::optional<std::string> &password = std::nullopt);

// The filter names of an image's "Filter" entry: a name, or the names of an array in order
// (other elements skipped); empty otherwise.
std::vector<std::string> filter_names(QPDFObjectHandle filter);
// The next element at or after `at` that is a name, with `at` moved past it; nothing at the end.
std::optional<std::string> next_name_in_array(QPDFObjectHandle array, int &at);

// The edit kind; refused when no image was stored anew.
Status compress_images(OpenDocument &doc, const Library &lib, const EditCommand::CompressImages &e);

} // namespace engine
