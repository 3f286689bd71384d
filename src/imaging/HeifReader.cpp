// HEIF (a phone's HEIC, or an AVIF) through libheif with its HEVC and AV1
// decoders, read from the source through libheif's reader interface: libheif asks
// for the boxes it parses and the primary image's data and steps over everything
// else, so neither the whole file nor its other images are held, and a primary
// image too large to decode is refused from its boxes before any image data is
// read. Only the primary image is decoded: thumbnails, depth maps, gain maps and
// the other pictures of a burst are items of their own that are never touched.
// libheif applies the file's own transforms (rotation, mirroring, crop) while
// decoding; an EXIF orientation inside a HEIF is not applied again (viewers ignore
// it there), and the writer marks the EXIF block upright.
#include "imaging/ColourProfile.h"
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
    void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};

// "AVIF" or "HEIC/HEIF", by the file's brand, for the reasons.
std::string Kind(const std::string& start)
{
    return IsAvif(start) ? "AVIF" : "HEIC/HEIF";
}

bool Failed(const heif_error& e, const char* doing, const std::string& kind, std::string& why)
{
    if (e.code == heif_error_Ok)
        return false;
    if (e.code == heif_error_Unsupported_feature && e.subcode == heif_suberror_Unsupported_codec)
        why = "the " + kind + " image cannot be decoded here: this build has no decoder for its codec";
    else if (e.code == heif_error_Memory_allocation_error || e.subcode == heif_suberror_Security_limit_exceeded)
        why = "the " + kind + " image is too large to decode";
    else
        why = "the " + kind + " image is damaged (" + doing + ": " + (e.message ? e.message : "") + ")";
    return true;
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

// Colours stated as nclx code points (ITU-T H.273) instead of an ICC profile: an
// ICC profile made from them, empty for sRGB (BT.709 primaries, or unspecified
// ones, with the sRGB curve), so that Display P3 or BT.2020 pixels are not shown as
// sRGB. Codes libheif does not know, and an unspecified or unknown transfer, are
// taken as sRGB, as viewers take them. PQ and HLG (HDR) have no tone curve an SDR
// JPEG could carry: refused.
bool NclxProfile(heif_image_handle* handle, std::string& icc, std::string& why)
{
    heif_color_profile_nclx* raw = nullptr;
    const heif_error e = heif_image_handle_get_nclx_color_profile(handle, &raw);
    // Allocated, and to be freed, also when libheif refuses one of its codes.
    const std::unique_ptr<heif_color_profile_nclx, Free> nclx(raw);
    if (e.code != heif_error_Ok || !nclx)
        return true;
    ToneCurve curve = ToneCurve::Srgb;
    switch (nclx->transfer_characteristics) {
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit: curve = ToneCurve::Bt709; break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M: curve = ToneCurve::Gamma22; break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G: curve = ToneCurve::Gamma28; break;
    case heif_transfer_characteristic_linear: curve = ToneCurve::Linear; break;
    case heif_transfer_characteristic_ITU_R_BT_2100_0_PQ:
    case heif_transfer_characteristic_ITU_R_BT_2100_0_HLG:
        why = "it is an HDR photo (its colours are coded for PQ or HLG), which cannot be prepared for mail; "
              "save it as an ordinary (SDR) photo first";
        return false;
    default: break;
    }
    // libheif gives no chromaticities for unspecified primaries.
    const bool bt709 = nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                       nclx->color_primaries == heif_color_primaries_unspecified;
    if (bt709 && curve == ToneCurve::Srgb)
        return true;
    const Primaries primaries =
        bt709 ? Primaries{{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, {0.3127, 0.3290}}
              : Primaries{{nclx->color_primary_red_x, nclx->color_primary_red_y},
                          {nclx->color_primary_green_x, nclx->color_primary_green_y},
                          {nclx->color_primary_blue_x, nclx->color_primary_blue_y},
                          {nclx->color_primary_white_x, nclx->color_primary_white_y}};
    icc = MatrixProfile(primaries, curve,
                        "RGB of nclx primaries " + std::to_string(nclx->color_primaries) + ", transfer " +
                            std::to_string(nclx->transfer_characteristics));
    return true;
}

// The ICC profile the file carries byte for byte, or else one made from its nclx
// code points; false, with why, for colours no JPEG can carry.
bool ColourProfile(heif_image_handle* handle, std::string& icc, std::string& why)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return NclxProfile(handle, icc, why);
    icc.assign(heif_image_handle_get_raw_color_profile_size(handle), '\0');
    if (icc.empty() || heif_image_handle_get_raw_color_profile(handle, &icc[0]).code != heif_error_Ok)
        icc.clear();
    return true;
}

// libheif's view of the source: a position and reads from it. libheif asks, before
// each read, whether the file reaches that far (wait_for_file_size), and reads only
// what it was told is there.
struct Position {
    ByteSource& in;
    std::int64_t at;
};

std::int64_t Where(void* p) { return static_cast<Position*>(p)->at; }

int Read(void* data, size_t size, void* p)
{
    Position& position = *static_cast<Position*>(p);
    if (position.at < 0 || !position.in.ReadAt(static_cast<std::uint64_t>(position.at), static_cast<char*>(data), size))
        return 1;
    position.at += static_cast<std::int64_t>(size);
    return 0;
}

int Seek(std::int64_t to, void* p)
{
    Position& position = *static_cast<Position*>(p);
    if (to < 0 || static_cast<std::uint64_t>(to) > position.in.Size())
        return 1;
    position.at = to;
    return 0;
}

heif_reader_grow_status Reaches(std::int64_t size, void* p)
{
    return size >= 0 && static_cast<std::uint64_t>(size) <= static_cast<Position*>(p)->in.Size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kReader{1, Where, Read, Seek, Reaches};

}  // namespace

bool HeifDecoderPresent(const std::string& start, std::string& why)
{
    if (!HeifLibraryPresent(why))
        return false;
    const bool avif = IsAvif(start);
    if (heif_have_decoder_for_format(avif ? heif_compression_AV1 : heif_compression_HEVC))
        return true;
    why = "the " + Kind(start) + " image cannot be decoded here: this build has no " + (avif ? "AV1" : "HEVC") +
          " decoder (save the photo as a JPEG to send it)";
    return false;
}

bool ReadHeifPicture(ByteSource& in, unsigned, Picture& out, std::string& why)
{
    std::string start;
    if (!ReadStart(in, kRecognitionBytes, start, why))
        return false;
    if (!HeifDecoderPresent(start, why))
        return false;
    const std::string kind = Kind(start);
    // Outlives the context, which reads through it until it is freed.
    Position position{in, 0};
    std::unique_ptr<heif_context, Free> context(heif_context_alloc());
    if (!context) {
        why = "the " + kind + " reader could not start";
        return false;
    }
    if (Failed(heif_context_read_from_reader(context.get(), &kReader, &position, nullptr), "its structure", kind,
               why))
        return false;
    heif_image_handle* raw = nullptr;
    if (Failed(heif_context_get_primary_image_handle(context.get(), &raw), "its primary image", kind, why))
        return false;
    std::unique_ptr<heif_image_handle, Free> handle(raw);
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const unsigned channels = alpha ? 4 : 3;
    const int width = heif_image_handle_get_width(handle.get()), height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) {
        why = "the " + kind + " image is damaged (its primary image has no size)";
        return false;
    }
    if (!FitsDecodeLimit(static_cast<unsigned>(width), static_cast<unsigned>(height), channels, why) ||
        !ColourProfile(handle.get(), out.icc, why))
        return false;

    std::unique_ptr<heif_decoding_options, Free> options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;   // 10-bit photos: mail readers show 8-bit JPEG
    heif_image* decoded = nullptr;
    if (Failed(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()),
               "its image data", kind, why))
        return false;
    std::unique_ptr<heif_image, Free> image(decoded);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0 || stride < w * static_cast<int>(channels) ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
        why = "the " + kind + " image could not be decoded to 8-bit RGB";
        return false;
    }
    // The size limit was judged by the size the file declares; an image stream that
    // decodes to more pixels than that (1.4 KB declaring 40 x 30 decoded to millions)
    // is damaged, and preparing it would take minutes. Turning or cropping never adds.
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) >
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height)) {
        why = "the " + kind + " image is damaged: its image data is " + std::to_string(w) + " x " +
              std::to_string(h) + " pixels where the file declares " + std::to_string(width) + " x " +
              std::to_string(height);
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
    out.exif = ExifPayload(handle.get());
    return true;
}

}  // namespace imaging
}  // namespace tessaline
