// A template of any content, checked and then edited through the exported HTML
// mail class as a host types: the input is the template, a NUL, and an editing
// script whose bytes choose the calls ('S' set the body, 'B' start, 'A' add the
// next byte, 'U' replace by the next 8 bytes, 'P' resize the placeholder by the
// next two bytes, 'E' stop, 'M' build the message; others are skipped).
#include "FuzzEnv.h"
#include "PSendMailHTML.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tessaline::fuzz::PrepareLibraryEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto piece = tessaline::fuzz::SplitAtNul(data, size, 2);
    const std::string templatePath = tessaline::fuzz::TemplatePath();
    tessaline::fuzz::WriteWholeFile(templatePath, piece[0]);
    PMBString problems;
    PSendMailHTML::CheckHTMLTemplate(PMBString(templatePath), &problems);
    {
        PSendMailHTML mail;
        mail.SetTo(PMBString("ann@example.org"));
        mail.SetFrom(PMBString("me@example.org"));
        if (mail.SetHTMLTemplateId(1, true)) {
            const std::string_view script = piece[1];
            for (std::size_t i = 0; i < script.size(); ++i) {
                const std::size_t left = script.size() - i - 1;
                switch (script[i]) {
                case 'S':
                    mail.SetBody(PMBString(std::string(script.substr(i + 1, 8))));
                    i += left < 8 ? left : 8;
                    break;
                case 'B': mail.StartBody(); break;
                case 'A':
                    if (left >= 1)
                        mail.AddBody(script[++i]);
                    break;
                case 'U':
                    mail.UpdateBody(PMBString(std::string(script.substr(i + 1, 8))));
                    i += left < 8 ? left : 8;
                    break;
                case 'P':
                    if (left >= 2) {
                        mail.UpdatePlaceHolder(static_cast<unsigned char>(script[i + 1]),
                                               static_cast<unsigned char>(script[i + 2]));
                        i += 2;
                    }
                    break;
                case 'E': mail.StopBody(); break;
                case 'M': {
                    PMBString text;
                    mail.BuildMessage(&text);
                    break;
                }
                default: break;
                }
            }
        }
    }
    PSendMail::TessalineUnInitialize();   // the construction's count: the working files go
    return 0;
}
