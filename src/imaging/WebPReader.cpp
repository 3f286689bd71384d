// WebP through libwebp: a still picture decoded directly, an animation through the
// animation decoder, which composes the first frame on the canvas as a viewer shows
// it. The colour profile and EXIF chunks come from the container (libwebpdemux).
// WebP has no orientation of its own: an EXIF orientation in it is applied, as
// viewers do for the EXIF of a JPEG.
#include "imaging/Jpeg.h"
#include "imaging/PictureReader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace tessaline {
namespace imaging {
namespace {

struct Free {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

std::string Chunk(const WebPDemuxer* demux, const char* fourcc)
{
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux, fourcc, 1, &chunk))
        return std::string();
    std::string data(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return data;
}

void TakeMetadata(const WebPDemuxer* demux, Picture& out)
{
    out.icc = Chunk(demux, "ICCP");
    std::string exif = Chunk(demux, "EXIF");
    // Most writers store the TIFF block alone, some with JPEG's "Exif\0\0" in front.
    if (exif.size() > 8 && exif.compare(0, 6, std::string("Exif\0\0", 6)) != 0)
        exif.insert(0, std::string("Exif\0\0", 6));
    if (exif.size() > 8) {
        out.exif = exif;
        out.orientation = ExifOrientation(out.exif.data(), out.exif.size());
    }
}

bool FirstFrame(const WebPData& data, unsigned width, unsigned height, std::vector<unsigned char>& rgba)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return false;
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, Free> decoder(WebPAnimDecoderNew(&data, &options));
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
        return false;
    std::memcpy(rgba.data(), frame, static_cast<std::size_t>(width) * height * 4);
    return true;
}

}  // namespace

// libwebp reads the size and the alpha and animation flags from the first chunk's
// header alone (a VP8X canvas without the image chunk behind it, too).
bool WebPHeaderFits(const std::string& start, std::string& why)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(start.data()), start.size(), &features) != VP8_STATUS_OK)
        return true;
    const bool alpha = features.has_alpha || features.has_animation;
    return FitsDecodeLimit(static_cast<unsigned>(features.width), static_cast<unsigned>(features.height),
                           alpha ? 4 : 3, why);
}

bool ReadWebPPicture(const std::string& in, unsigned, Picture& out, std::string& why)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, in.size(), &features) != VP8_STATUS_OK) {
        why = "the WebP image is damaged (its header cannot be read)";
        return false;
    }
    const WebPData data{bytes, in.size()};
    std::unique_ptr<WebPDemuxer, Free> demux(WebPDemux(&data));
    if (!demux) {
        why = "the WebP image is damaged (its container cannot be read)";
        return false;
    }
    // An animation's canvas may be larger than its first frame's bitstream.
    const unsigned width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const unsigned height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const bool alpha = features.has_alpha || features.has_animation;
    const unsigned channels = alpha ? 4 : 3;
    if (width == 0 || height == 0 || !FitsDecodeLimit(width, height, channels, why)) {
        if (width == 0 || height == 0)
            why = "the WebP image is damaged (it has no size)";
        return false;
    }
    out.pixels.resize(static_cast<std::size_t>(width) * height * channels);
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    bool decoded;
    if (features.has_animation)
        decoded = FirstFrame(data, width, height, out.pixels);
    else if (alpha)
        decoded = WebPDecodeRGBAInto(bytes, in.size(), out.pixels.data(), out.pixels.size(), static_cast<int>(stride));
    else
        decoded = WebPDecodeRGBInto(bytes, in.size(), out.pixels.data(), out.pixels.size(), static_cast<int>(stride));
    if (!decoded) {
        why = "the WebP image is damaged (its image data cannot be decoded)";
        return false;
    }
    if (alpha)
        CompositeOnWhite(out.pixels, channels);
    out.width = width;
    out.height = height;
    out.channels = 3;
    out.lossless = features.format == 2;
    TakeMetadata(demux.get(), out);
    return true;
}

}  // namespace imaging
}  // namespace tessaline
