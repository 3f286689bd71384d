// A template of any content made into an album of three photos through the exported
// class: the photo block repeated once per photo and sized to each, the mail built
// whole, then split under a limit the input chooses and each of its mails built.
#include "FuzzEnv.h"
#include "PSendTessaline.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tessaline::fuzz::PrepareLibraryEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first two bytes choose the limit (in steps of 256 bytes; 0: none), the rest
    // is the template.
    const std::uint64_t limit = size >= 2 ? (std::uint64_t(data[0]) << 8 | data[1]) * 256 : 0;
    const std::size_t skipped = size >= 2 ? 2 : size;
    tessaline::fuzz::WriteWholeFile(tessaline::fuzz::TemplatePath(),
                                    std::string_view(reinterpret_cast<const char*>(data) + skipped, size - skipped));
    {
        PSendTessaline mail;
        mail.SetTo(PMBString("ann@example.org"));
        mail.SetFrom(PMBString("me@example.org"));
        mail.SetSubject(PMBString("Lake"));
        mail.SetPlainTextAlternative(true);
        const PMBString photo(tessaline::fuzz::SamplePhotoPath());
        if (mail.SetHTMLTemplateId(1, true) && mail.InsertPhoto(photo) && mail.AddPhoto(photo) &&
            mail.AddPhoto(photo)) {
            mail.SetBody(PMBString("a few words"));
            mail.UpdatePlaceHolder(4, 3);
            PMBString text;
            mail.BuildMessage(&text);
            unsigned long mails = 0;
            if (mail.SplitAlbum(limit, &mails))
                for (unsigned long number = 1; number <= mails; ++number)
                    if (mail.SelectAlbumMail(number))
                        mail.BuildMessage(&text);
        }
    }
    PSendMail::TessalineUnInitialize();   // the construction's count: the working files go
    return 0;
}
