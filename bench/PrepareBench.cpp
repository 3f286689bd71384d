// One photo prepared for mail as InsertPreparedPhoto prepares it, from a file to a
// file, and nothing else: the library's side of the comparison with vipsthumbnail
// in photo_quality.py.
//   bench_prepare IN OUT [LONG_EDGE [QUALITY]]
#include "imaging/PhotoPreparation.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: bench_prepare IN OUT [LONG_EDGE [QUALITY]]\n";
        return 2;
    }
    tessaline::imaging::PrepareOptions options;
    if (argc > 3)
        options.longEdge = static_cast<unsigned>(std::atoi(argv[3]));
    if (argc > 4)
        options.quality = std::atoi(argv[4]);
    tessaline::imaging::PreparedPhoto prepared;
    std::string why;
    try {
        tessaline::imaging::FileBytes original(argv[1]);
        if (!tessaline::imaging::PreparePhoto(original, options, prepared, why)) {
            std::cerr << argv[1] << ": " << why << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary) << prepared.jpeg;
    return 0;
}
