// The image decoders the library reads photos with, and their versions, for
// TessalineComponentVersions. A reader for another format adds its line here.
#ifndef TESSALINE_IMAGING_DECODERVERSIONS_H
#define TESSALINE_IMAGING_DECODERVERSIONS_H

#include <string>
#include <utility>
#include <vector>

namespace tessaline {
namespace imaging {

// {library name, version}, one per decoder, in the order the readers are tried.
std::vector<std::pair<std::string, std::string>> DecoderVersions();

}  // namespace imaging
}  // namespace tessaline

#endif
