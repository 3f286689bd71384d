// HEIF (a phone's HEIC) through libheif with its HEVC decoder. Only the primary
// image is decoded: thumbnails, depth maps, gain maps and the other pictures of a
// burst are items of their own that are never touched. libheif applies the file's
// own transforms (rotation, mirroring, crop) while decoding; an EXIF orientation
// inside a HEIF is not applied again (viewers ignore it there), and the writer marks
// the EXIF block upright.
#include "imaging/HeifLibrary.h"
#include "imaging/ImageFormat.h"
#include "imaging/PictureReader.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace tessaline {
namespace imaging {
namespace {

struct Free {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
    void operator()(heif_image* i) const { heif_image_release(i); }
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

bool Failed(const heif_error& e, const char* doing, std::string& why)
{
    if (e.code == heif_error_Ok)
        return false;
    if (e.code == heif_error_Unsupported_feature && e.subcode == heif_suberror_Unsupported_codec)
        why = "the HEIC/HEIF image cannot be decoded here: this build has no decoder for its codec";
    else if (e.code == heif_error_Memory_allocation_error)
        why = "the HEIC/HEIF image is too large to decode";
    else
        why = std::string("the HEIC/HEIF image is damaged (") + doing + ": " + (e.message ? e.message : "") + ")";
    return true;
}

// "avif" and "avis" say AV1; every other brand we take says HEVC.
heif_compression_format CodecOfBrand(const std::string& heif)
{
    const std::string brand = heif.size() >= 12 ? heif.substr(8, 4) : std::string();
    return brand == "avif" || brand == "avis" ? heif_compression_AV1 : heif_compression_HEVC;
}

// The EXIF block as a JPEG carries it: libheif hands it with a 4-byte offset to the
// TIFF header in front (some writers put "Exif\0\0" between).
std::string ExifPayload(heif_image_handle* handle)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return std::string();
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    std::string data(size, '\0');
    if (size < 4 || heif_image_handle_get_metadata(handle, id, &data[0]).code != heif_error_Ok)
        return std::string();
    const std::size_t offset = (static_cast<unsigned char>(data[0]) << 24 | static_cast<unsigned char>(data[1]) << 16 |
                                static_cast<unsigned char>(data[2]) << 8 | static_cast<unsigned char>(data[3]));
    if (offset > size - 4)
        return std::string();
    return std::string("Exif\0\0", 6) + data.substr(4 + offset);
}

std::string IccProfile(heif_image_handle* handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return std::string();
    std::string icc(heif_image_handle_get_raw_color_profile_size(handle), '\0');
    if (icc.empty() || heif_image_handle_get_raw_color_profile(handle, &icc[0]).code != heif_error_Ok)
        return std::string();
    return icc;
}

}  // namespace

bool HeifDecoderPresent(const std::string& start, std::string& why)
{
    if (!HeifLibraryPresent(why))
        return false;
    const heif_compression_format codec = CodecOfBrand(start);
    if (heif_have_decoder_for_format(codec))
        return true;
    why = std::string("the HEIC/HEIF image cannot be decoded here: this build has no ") +
          (codec == heif_compression_AV1 ? "AV1" : "HEVC") + " decoder";
    return false;
}

bool ReadHeifPicture(const std::string& in, unsigned, Picture& out, std::string& why)
{
    if (!HeifDecoderPresent(in, why))
        return false;
    std::unique_ptr<heif_context, Free> context(heif_context_alloc());
    if (!context) {
        why = "the HEIC/HEIF reader could not start";
        return false;
    }
    if (Failed(heif_context_read_from_memory_without_copy(context.get(), in.data(), in.size(), nullptr),
               "its structure", why))
        return false;
    heif_image_handle* raw = nullptr;
    if (Failed(heif_context_get_primary_image_handle(context.get(), &raw), "its primary image", why))
        return false;
    std::unique_ptr<heif_image_handle, Free> handle(raw);
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const unsigned channels = alpha ? 4 : 3;
    const int width = heif_image_handle_get_width(handle.get()), height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) {
        why = "the HEIC/HEIF image is damaged (its primary image has no size)";
        return false;
    }
    if (!FitsDecodeLimit(static_cast<unsigned>(width), static_cast<unsigned>(height), channels, why))
        return false;

    std::unique_ptr<heif_decoding_options, Free> options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;   // 10-bit photos: mail readers show 8-bit JPEG
    heif_image* decoded = nullptr;
    if (Failed(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()),
               "its image data", why))
        return false;
    std::unique_ptr<heif_image, Free> image(decoded);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0 || stride < w * static_cast<int>(channels) ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
        why = "the HEIC/HEIF image could not be decoded to 8-bit RGB";
        return false;
    }
    out.width = static_cast<unsigned>(w);
    out.height = static_cast<unsigned>(h);
    const std::size_t rowBytes = out.width * channels;
    out.pixels.resize(rowBytes * out.height);
    for (unsigned y = 0; y < out.height; ++y)
        std::memcpy(&out.pixels[y * rowBytes], plane + static_cast<std::size_t>(y) * stride, rowBytes);
    image.reset();
    if (alpha)
        CompositeOnWhite(out.pixels, channels);
    out.channels = 3;
    out.orientation = 1;
    out.icc = IccProfile(handle.get());
    out.exif = ExifPayload(handle.get());
    return true;
}

}  // namespace imaging
}  // namespace tessaline
