// The image checks of the end-to-end runner (tests/e2e/run_e2e.sh), with the same crop, scale,
// grey and loose comparison as the window tests, so the runner needs no image program:
//
//   e2e_image share PNG X0 Y0 X1 Y1 RRGGBB TOL     prints the share (0 to 1) of the region's
//                                                  pixels whose channels all lie within TOL of
//                                                  the colour
//   e2e_image reads PNG SCRATCH TEXT [X0 Y0 X1 Y1] exit 0 when tesseract (German) reads TEXT on
//                                                  the image or its region, compared as the
//                                                  window tests compare (ScreenText: readings
//                                                  at growing sizes until one holds it, slips
//                                                  of ocr_match.hpp forgiven); prints each
//                                                  reading made on a line of its own
//
// Regions are pixels, origin top left, x1 and y1 exclusive, clipped to the image.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/screen_ocr.hpp"

namespace {

screen_ocr::Region region(char **a) {
    const int x0 = std::atoi(a[0]), y0 = std::atoi(a[1]);
    return {x0, y0, std::atoi(a[2]) - x0, std::atoi(a[3]) - y0};
}

int usage() {
    std::fprintf(stderr, "e2e_image share PNG X0 Y0 X1 Y1 RRGGBB TOL\n"
                         "e2e_image reads PNG SCRATCH TEXT [X0 Y0 X1 Y1]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "share" && argc == 9) {
        auto img = screen_ocr::load_png(argv[2]);
        if (!img) {
            std::fprintf(stderr, "e2e_image: %s is not a readable PNG\n", argv[2]);
            return 2;
        }
        const auto part = screen_ocr::crop(*img, region(argv + 3));
        const long colour = std::strtol(argv[7], nullptr, 16);
        const std::array<std::uint8_t, 3> want{std::uint8_t(colour >> 16 & 0xFF),
                                               std::uint8_t(colour >> 8 & 0xFF),
                                               std::uint8_t(colour & 0xFF)};
        const std::size_t total = std::size_t(part.width) * part.height;
        const std::size_t near = part.count_near(want, std::atoi(argv[8]));
        std::printf("%.4f\n", total ? double(near) / double(total) : 0.0);
        return 0;
    }
    if (cmd == "reads" && (argc == 5 || argc == 9)) {
        std::optional<screen_ocr::Region> part;
        if (argc == 9)
            part = region(argv + 5);
        screen_ocr::ScreenText text(argv[3], argv[2], part);
        const bool found = text.shows(argv[4]);
        std::printf("%s\n", text.readings().c_str());
        return found ? 0 : 1;
    }
    return usage();
}
