// Which kind of picture a file holds, told by its first bytes: a name says what a
// file was called, not what it holds (a phone's IMG_0042.JPG may well be a HEIC).
#ifndef TESSALINE_IMAGING_IMAGEFORMAT_H
#define TESSALINE_IMAGING_IMAGEFORMAT_H

#include <cstddef>
#include <string>

namespace tessaline {
namespace imaging {

enum class ImageFormat { Jpeg, Heif, Png, WebP, Other };

// How many first bytes RecogniseFormat and DescribeContent look at; fewer are read
// as what they are (a file of 3 bytes is no picture of any kind).
constexpr std::size_t kRecognitionBytes = 32;

ImageFormat RecogniseFormat(const std::string& start);

// Whether a HEIF's major brand says AV1 ("avif", "avis"): an AVIF, named so in every
// sentence about it. Every other brand taken says HEVC.
bool IsAvif(const std::string& start);

// "it is a PNG image", "the file is empty", "it is a GIF image": what the first
// bytes are, for the sentence that refuses a file; bytes of no kind named here are
// "not those of " the kind expected.
std::string DescribeContent(const std::string& start, const char* expected = "a picture");

}  // namespace imaging
}  // namespace tessaline

#endif
