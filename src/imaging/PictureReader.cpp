#include "imaging/PictureReader.h"

#include "imaging/ImageFormat.h"

namespace tessaline {
namespace imaging {

std::string NotTaken(const std::string& start)
{
    return "it is not a photo that can be sent (" + DescribeContent(start.substr(0, kRecognitionBytes)) +
           "); photos can be JPEG, HEIC, PNG or WebP";
}

namespace {

bool ReadAs(ImageFormat format, const std::string& bytes, unsigned longEdge, Picture& out, std::string& why)
{
    switch (format) {
    case ImageFormat::Jpeg: return ReadJpegPicture(bytes, longEdge, out, why);
    case ImageFormat::Heif: return ReadHeifPicture(bytes, longEdge, out, why);
    case ImageFormat::Png: return ReadPngPicture(bytes, longEdge, out, why);
    case ImageFormat::WebP: return ReadWebPPicture(bytes, longEdge, out, why);
    case ImageFormat::Other: break;
    }
    why = NotTaken(bytes);
    return false;
}

}  // namespace

bool CanRead(const std::string& start, std::string& why)
{
    switch (RecogniseFormat(start.substr(0, kRecognitionBytes))) {
    case ImageFormat::Other: why = NotTaken(start); return false;
    case ImageFormat::Heif: return HeifDecoderPresent(start, why);
    default: return true;
    }
}

bool ReadPicture(const std::string& bytes, unsigned longEdge, Picture& out, std::string& why)
{
    out = Picture();
    if (!ReadAs(RecogniseFormat(bytes.substr(0, kRecognitionBytes)), bytes, longEdge, out, why))
        return false;
    if (out.sourceWidth == 0) {
        out.sourceWidth = out.width;
        out.sourceHeight = out.height;
    }
    return true;
}

}  // namespace imaging
}  // namespace tessaline
