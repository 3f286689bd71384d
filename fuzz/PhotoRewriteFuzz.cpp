// A template of any content made into a photo mail through the exported class: the
// rewrite of its marked references to "cid:" and the related parts built from it.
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
    tessaline::fuzz::WriteWholeFile(tessaline::fuzz::TemplatePath(),
                                    std::string_view(reinterpret_cast<const char*>(data), size));
    {
        PSendTessaline mail;
        mail.SetTo(PMBString("ann@example.org"));
        mail.SetFrom(PMBString("me@example.org"));
        if (mail.SetHTMLTemplateId(1, true) && mail.InsertPhoto(PMBString(tessaline::fuzz::SamplePhotoPath()))) {
            mail.SetBody(PMBString("a few words"));
            PMBString text;
            mail.BuildMessage(&text);
        }
    }
    PSendMail::TessalineUnInitialize();   // the construction's count: the working files go
    return 0;
}
