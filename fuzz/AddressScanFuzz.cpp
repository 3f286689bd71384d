// The address texts of a plain message, through the exported class: the scan of
// To, Cc and Bcc into envelope recipients, the bare From, and the header built
// from them. The input holds To, Cc, Bcc, From, Subject and the body, cut by NULs.
#include "FuzzEnv.h"
#include "PSendMail.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tessaline::fuzz::PrepareLibraryEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto piece = tessaline::fuzz::SplitAtNul(data, size, 6);
    {
        PSendMail mail;
        mail.SetTo(PMBString(std::string(piece[0])));
        mail.SetCc(PMBString(std::string(piece[1])));
        mail.SetBcc(PMBString(std::string(piece[2])));
        mail.SetFrom(PMBString(std::string(piece[3])));
        mail.SetSubject(PMBString(std::string(piece[4])));
        mail.SetBody(PMBString(std::string(piece[5])));
        PMBString text;
        mail.BuildMessage(&text);
    }
    PSendMail::TessalineUnInitialize();   // the construction's count
    return 0;
}
