// The print settings: what the print dialog offers, the print job carries out and the
// preferences keep between runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace print {

enum class PageChoice : std::uint8_t { All, Current, Range };
enum class Orientation : std::uint8_t { Auto, Portrait, Landscape };
enum class Duplex : std::uint8_t { Default, Simplex, LongEdge, ShortEdge };
enum class Scaling : std::uint8_t { Fit, Actual, ShrinkOnly, Custom };

struct PrintSettings {
    std::string printer;
    std::uint32_t copies = 1;
    bool collate = true;
    bool grayscale = false;
    PageChoice pages = PageChoice::All;
    std::string range;
    Scaling scaling = Scaling::Fit;
    std::uint32_t custom_scale = 100;
    std::uint8_t per_sheet = 1;
    Orientation orientation = Orientation::Auto;
    Duplex duplex = Duplex::Default;
    bool reverse = false;
    // The printer driver's settings block; lives only in the print dialog and the print job.
    std::optional<std::vector<std::uint8_t>> devmode;

    bool operator==(const PrintSettings &) const = default;
};

} // namespace print
