// photo_host PORT PHOTO TO: stores the SMTP server 127.0.0.1:PORT in the preference
// tree and sends one photo mail with PHOTO to TO through it, with nothing but the
// installed headers and tessaline.dll. Exit status 0 when the server took it.
#include "NMailServer.h"
#include "PSendMail.h"
#include "PSendTessaline.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: photo_host PORT PHOTO TO\n");
        return 2;
    }
    PSendMail::TessalineInitialize();
    int status = 1;
    // The server list reads the tree when it is made: one list stores, the next finds.
    if (!NMailServer().SetServer(PMBString("127.0.0.1"), std::strtoul(argv[1], nullptr, 10), 1.0f, 0)) {
        std::fprintf(stderr, "photo_host: the server cannot be stored\n");
    } else {
        NMailServer servers;
        if (!servers.FindServer()) {
            std::fprintf(stderr, "photo_host: the stored server does not answer: %s\n", servers.LastError().Std().c_str());
        } else {
            PSendTessaline mail;
            mail.SetTo(PMBString(argv[3]));
            mail.SetFrom(PMBString("photo-host@example.org"));
            mail.SetSubject(PMBString("A photo from Windows"));
            mail.SetDate(static_cast<std::uint64_t>(std::time(nullptr)));
            if (!mail.SetHTMLTemplateId(1, true) || !mail.InsertPhoto(PMBString(argv[2]))) {
                std::fprintf(stderr, "photo_host: %s\n", mail.LastError().Std().c_str());
            } else {
                mail.SetBody(PMBString("The photo travels inside this message."));
                if (mail.SendMail(&servers)) {
                    std::printf("photo_host: sent\n");
                    status = 0;
                } else {
                    std::fprintf(stderr, "photo_host: sending failed: %s\n", mail.LastError().Std().c_str());
                }
            }
        }
    }
    PSendMail::TessalineUnInitialize();
    return status;
}
