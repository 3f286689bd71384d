/*
 * Picks a reader for a picture from its first bytes and runs it. ReadPicture fetches those bytes
 * and has CanRead judge them, then gives the JPEG and HEIF readers the source itself, the PNG and
 * WebP readers the whole file as a string. The first step that fails ends the call.
 */
#include "imaging/PictureReader.h"

#include "imaging/ImageFormat.h"

namespace tessaline {
namespace imaging {

std::string NotTaken(const std::string& start)
{
    return "it is not a photo that can be sent (" + DescribeContent(start.substr(0, kRecognitionBytes)) +
           "); photos can be JPEG, HEIC, AVIF, PNG or WebP";
}

bool CanRead(const std::string& start, std::string& why)
{
    switch (RecogniseFormat(start.substr(0, kRecognitionBytes))) {
    case ImageFormat::Other: why = NotTaken(start); return false;
    case ImageFormat::Heif: return HeifDecoderPresent(start, why);
    case ImageFormat::Png: return PngHeaderFits(start, why);
    case ImageFormat::WebP: return WebPHeaderFits(start, why);
    case ImageFormat::Jpeg: break;
    }
    return true;
}

bool ReadPicture(ByteSource& in, unsigned longEdge, Picture& out, std::string& why)
{
    // The PNG reader sets icc only when it finds an iCCP chunk, so a reused out would keep the
    // last picture's profile.
    out = Picture();
    std::string start;
    if (!ReadStart(in, kRecognitionBytes, start, why))
        return false;
    if (!CanRead(start, why))
        return false;
    const ImageFormat format = RecogniseFormat(start);
    bool read;
    if (format == ImageFormat::Heif) {
        read = ReadHeifPicture(in, longEdge, out, why);
    } else if (format == ImageFormat::Jpeg) {
        read = ReadJpegPicture(in, longEdge, out, why);
    } else {
        std::string storage;
        const std::string* whole = ReadWhole(in, storage, why);
        read = whole && (format == ImageFormat::Png ? ReadPngPicture(*whole, longEdge, out, why)
                                                    : ReadWebPPicture(*whole, longEdge, out, why));
    }
    if (!read)
        return false;
    // Still 0 from the reset when the reader set no source size, as for PNG: 4000 x 3000 decoded
    // then counts as 4000 x 3000 stored.
    if (out.sourceWidth == 0) {
        out.sourceWidth = out.width;
        out.sourceHeight = out.height;
    }
    return true;
}

}  // namespace imaging
}  // namespace tessaline
