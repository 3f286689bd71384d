// Measured on Debian 12 (libheif 1.15 linked as a shared library): linking libheif
// alone added ~6 ms to every start of a trivial program, as much as a whole curl
// --version, for loading and relocating libx265, libaom, libdav1d, libde265 and
// libnuma behind it (x265 reads the NUMA layout from /sys while it loads). Most
// processes never read a HEIC: they pay nothing now, the first HEIC read pays once.
#include "imaging/HeifLibrary.h"

#include "SharedLibrary.h"

#include <libheif/heif.h>

namespace tessaline {
namespace imaging {

// Defines the heif_* functions itself, each one passing its call through a table of pointers into
// a libheif opened while the program runs. One macro list drives everything: it is expanded once
// for the table's slots, once for the symbol lookups and once for the forwarders, so the three
// cannot drift apart. A forwarder fetches the shared table through Library(), which has Resolve
// fill it, and calls its slot, or gives a failure value when the slot is null. No order of calls
// is needed, since a forwarder reached before HeifLibraryPresent goes through the same load.
const char* const kHeifLibraryFile = "libheif.so.1";

namespace {

// X(name, (parameters), (arguments)): every libheif function the library calls.
#define TESSALINE_HEIF_FUNCTIONS(X)                                                                                   \
    X(heif_get_version, (), ())                                                                                      \
    X(heif_have_decoder_for_format, (heif_compression_format format), (format))                                     \
    X(heif_context_alloc, (), ())                                                                                    \
    X(heif_context_free, (heif_context * context), (context))                                                       \
    X(heif_context_read_from_reader,                                                                                 \
      (heif_context * context, const heif_reader* reader, void* data, const heif_reading_options* options),          \
      (context, reader, data, options))                                                                              \
    X(heif_context_get_primary_image_handle, (heif_context * context, heif_image_handle** handle), (context, handle)) \
    X(heif_image_handle_release, (const heif_image_handle* handle), (handle))                                       \
    X(heif_image_handle_has_alpha_channel, (const heif_image_handle* handle), (handle))                             \
    X(heif_image_handle_get_width, (const heif_image_handle* handle), (handle))                                     \
    X(heif_image_handle_get_height, (const heif_image_handle* handle), (handle))                                    \
    X(heif_image_handle_get_list_of_metadata_block_IDs,                                                              \
      (const heif_image_handle* handle, const char* type, heif_item_id* ids, int count), (handle, type, ids, count)) \
    X(heif_image_handle_get_metadata_size, (const heif_image_handle* handle, heif_item_id id), (handle, id))         \
    X(heif_image_handle_get_metadata, (const heif_image_handle* handle, heif_item_id id, void* data),               \
      (handle, id, data))                                                                                            \
    X(heif_image_handle_get_color_profile_type, (const heif_image_handle* handle), (handle))                        \
    X(heif_image_handle_get_raw_color_profile_size, (const heif_image_handle* handle), (handle))                    \
    X(heif_image_handle_get_raw_color_profile, (const heif_image_handle* handle, void* data), (handle, data))       \
    X(heif_image_handle_get_nclx_color_profile, (const heif_image_handle* handle, heif_color_profile_nclx** nclx),   \
      (handle, nclx))                                                                                                \
    X(heif_nclx_color_profile_free, (heif_color_profile_nclx * nclx), (nclx))                                       \
    X(heif_decoding_options_alloc, (), ())                                                                           \
    X(heif_decoding_options_free, (heif_decoding_options * options), (options))                                     \
    X(heif_decode_image,                                                                                             \
      (const heif_image_handle* handle, heif_image** image, heif_colorspace colorspace, heif_chroma chroma,          \
       const heif_decoding_options* options),                                                                        \
      (handle, image, colorspace, chroma, options))                                                                  \
    X(heif_image_release, (const heif_image* image), (image))                                                       \
    X(heif_image_get_plane_readonly, (const heif_image* image, heif_channel channel, int* stride),                  \
      (image, channel, stride))                                                                                      \
    X(heif_image_get_width, (const heif_image* image, heif_channel channel), (image, channel))                      \
    X(heif_image_get_height, (const heif_image* image, heif_channel channel), (image, channel))                     \
    X(heif_image_get_bits_per_pixel_range, (const heif_image* image, heif_channel channel), (image, channel))

// One pointer per listed function, null until Resolve has found them all. A null slot is what
// tells a forwarder that libheif cannot be used.
struct Functions {
// The leading :: matters: the member has the same name as the function, and the type must come
// from libheif's global declaration.
#define TESSALINE_HEIF_SLOT(name, parameters, arguments) decltype(&::name) name = nullptr;
    TESSALINE_HEIF_FUNCTIONS(TESSALINE_HEIF_SLOT)
#undef TESSALINE_HEIF_SLOT
};

// Fills the table completely or leaves it as it was: into is written only after the last lookup
// succeeds, so no caller sees a half-filled table. On failure why holds a whole sentence, such as
// "HEIC and AVIF photos need libheif (libheif.so.1), but the one installed here has no
// heif_image_release".
bool Resolve(const std::string& file, Functions& into, std::string& why)
{
    std::string reason;
    void* library = platform::OpenSharedLibrary(file, reason);
    const std::string refusal = "HEIC and AVIF photos need libheif (" + file + "), ";
    if (!library) {
        why = refusal + "which cannot be loaded here: " + reason;
        return false;
    }
    Functions found;
// Looks the symbol up by its text in the opened library. Taking &::name instead would give the
// forwarder defined below, which would then call itself without end.
#define TESSALINE_HEIF_FIND(name, parameters, arguments)                                                 \
    found.name = reinterpret_cast<decltype(found.name)>(platform::SharedLibrarySymbol(library, #name)); \
    if (!found.name) {                                                                                   \
        why = refusal + "but the one installed here has no " #name;                                      \
        return false;                                                                                    \
    }
    // The first name not found ends the function, so a single missing function makes the whole
    // library count as unusable. Adding an entry to the list therefore also raises what an
    // installed libheif must offer.
    TESSALINE_HEIF_FUNCTIONS(TESSALINE_HEIF_FIND)
#undef TESSALINE_HEIF_FIND
    into = found;
    return true;
}

// The one table that HeifLibraryPresent and the forwarders share, so both act on the same outcome.
const platform::LoadedLibrary<Functions>& Library()
{
    // The last argument spells out the file name by hand; it has to be changed together with
    // kHeifLibraryFile.
    return platform::LoadOnce<Functions>(
        [](Functions& functions, std::string& why) { return Resolve(kHeifLibraryFile, functions, why); },
        "HEIC and AVIF photos need libheif (libheif.so.1), which could not be loaded");
}

// What a forwarder gives before libheif is present: what libheif gives when it
// cannot help (no object, no decoder, an error).
template <typename R>
R Absent()
{
    // Value-initialised: null for a pointer, 0 for an int or an enum. It also compiles for void,
    // which the release and free functions return.
    return R();
}

// heif_error needs its own version because heif_error_Ok is 0: a zeroed heif_error would read as
// success, and a caller would go on to use a handle or image that was never set.
template <>
heif_error Absent<heif_error>()
{
    // The message is a string literal, so it stays valid however long the caller keeps the error.
    return heif_error{heif_error_Unsupported_feature, heif_suberror_Unspecified, "libheif is not installed"};
}

// Left undefined, so that anything but a function pointer stops the build.
template <typename F>
struct ResultOf;
template <typename R, typename... A>
struct ResultOf<R (*)(A...)> {
    using type = R;
};

}  // namespace

// Leaves why as it was when the answer is true.
bool HeifLibraryPresent(std::string& why)
{
    const platform::LoadedLibrary<Functions>& loaded = Library();
    if (!loaded.present)
        why = loaded.why;
    return loaded.present;
}

// Resolves into a table that is thrown away and does not go through Library(), so the answer for
// one file has no effect on what the forwarders call.
bool HeifLibraryUsable(const std::string& file, std::string& why)
{
    // Building the sentences allocates and may throw; an exception becomes an ordinary false
    // answer.
    try {
        Functions unused;
        return Resolve(file, unused, why);
    } catch (...) {
        why = "HEIC and AVIF photos need libheif (" + file + "), which could not be loaded";
        return false;
    }
}

}  // namespace imaging
}  // namespace tessaline

// The forwarders, with the names and types heif.h declares, hidden in the library
// like the rest of it.
using tessaline::imaging::Absent;
using tessaline::imaging::Library;
using tessaline::imaging::ResultOf;
// arguments carries its own parentheses: for heif_image_handle_get_width, "function arguments"
// becomes function(handle). extern "C" makes each definition the very function heif.h declares, so
// a parameter list that differs from the header does not compile.
#define TESSALINE_HEIF_FORWARD(name, parameters, arguments)                             \
    extern "C" ResultOf<decltype(&::name)>::type name parameters                        \
    {                                                                                   \
        const auto function = Library().functions.name;                                 \
        return function ? function arguments : Absent<ResultOf<decltype(&::name)>::type>(); \
    }
TESSALINE_HEIF_FUNCTIONS(TESSALINE_HEIF_FORWARD)
#undef TESSALINE_HEIF_FORWARD
