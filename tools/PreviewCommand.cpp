// tessaline preview: a saved message as its recipient will see it, in one page that
// needs nothing else and loads nothing: every "cid:" picture comes from inside the
// message. Any message gives a page; what could not be read shows as a note.
#include "Options.h"
#include "preview/MessageReader.h"
#include "preview/PreviewPage.h"

#include <iostream>

namespace tool {

int PreviewCommand(const std::vector<std::string>& args)
{
    Options o(args, {"o", "output"}, {});
    if (o.Positional().size() != 1)
        throw UsageError("give one MESSAGE.eml");
    const std::string output = o.Get("o", o.Get("output"));
    if (output.empty())
        throw UsageError("-o PAGE.html is required");

    std::string page;
    {
        const std::string message = ReadWholeFile(o.Positional()[0]);
        page = preview::Page(preview::Read(message));
    }
    WriteWholeFile(output, page);
    std::cout << "wrote the preview of " << o.Positional()[0] << " to " << output << "\n";
    return 0;
}

}  // namespace tool
