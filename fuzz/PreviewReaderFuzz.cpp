// The preview's message reader and page on any bytes: it must end, and the page
// must stay within a few times the message, whatever the message repeats.
#include "preview/MessageReader.h"
#include "preview/PreviewPage.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const std::string page = tool::preview::Page(tool::preview::Read(message));
    // Six times a message of quotation marks (each one escaped), plus the page's own
    // frame, a hundred notes and fifty listed addresses.
    if (page.size() > 6 * size + 64 * 1024)
        std::abort();
    return 0;
}
