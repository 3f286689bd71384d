// tessaline preview: a saved message as its recipient will see it, in one page that
// needs nothing else and loads nothing: every "cid:" picture comes from inside the
// message. Any message gives a page; what could not be read shows as a note.
#include "Options.h"
#include "preview/MessageReader.h"
#include "preview/PreviewPage.h"

#include <filesystem>
#include <iostream>
#include <system_error>

namespace tool {

int PreviewCommand(const std::vector<std::string>& args)
{
    Options o(args, {"o", "output"}, {});
    if (o.Positional().size() != 1)
        throw UsageError("give one MESSAGE.eml");
    const std::string output = o.Get("o", o.Get("output"));
    if (output.empty())
        throw UsageError("-o PAGE.html is required");

    const std::string& input = o.Positional()[0];
    // The same file however it is spelled: through a link, "./", another directory,
    // a hard link. Writing the page there would replace the message it shows.
    std::error_code ec;
    if (std::filesystem::equivalent(input, output, ec))
        throw UsageError("-o " + output + " is the message " + input + " itself; the page would replace it");

    std::string page;
    {
        const std::string message = ReadWholeFile(input);
        page = preview::Page(preview::Read(message));
    }
    WriteWholeFile(output, page);
    std::cout << "wrote the preview of " << input << " to " << output << "\n";
    return 0;
}

}  // namespace tool
