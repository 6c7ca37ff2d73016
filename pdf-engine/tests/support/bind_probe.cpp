// Binds PDFium once (twice with --twice) with the folders given as arguments and prints the
// outcome: "ok" or "error: <message>". Log lines go to stdout as in the program.
#include <cstring>
#include <iostream>

#include "engine/log.hpp"
#include "pdfium/bind.hpp"

int main(int argc, char **argv) {
    engine::log::init();
    bool twice = false;
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--twice") == 0)
            twice = true;
        else
            folders.emplace_back(argv[i]);
    }
    auto r = engine::bind_pdfium(folders);
    if (r && twice)
        r = engine::bind_pdfium(folders);
    std::cout.flush();
    if (r)
        std::cout << "ok" << std::endl;
    else
        std::cout << "error: " << r.error().message() << std::endl;
    return r ? 0 : 1;
}
