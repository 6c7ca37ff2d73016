// Small PDFs written out object by object, shared by the engine tests and the benchmarks.
#pragma once

#include <string>
#include <vector>

namespace test {

// A PDF whose object i + 1 is objects[i]; object 1 is the catalog; `info` names the Info object.
std::string pdf_from_objects(const std::vector<std::string> &objects, int info = 0);

// One page showing a 5000 × 4000 RGB image of noise: a 60 MB file. The image is run-length
// coded (in literal runs), since PDFium would deflate an unfiltered stream on every save.
std::string noise_image_pdf();

} // namespace test
