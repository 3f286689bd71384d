// A host as small as can be: it uses only the installed headers and library.
#include "NPrefSection.h"
#include "NMailServer.h"
#include "NTessalineConfig.h"
#include "PParamEncryption.h"
#include "PSendMail.h"
#include "PSendTessaline.h"

#include <cstdio>

int main()
{
    PSendMail mail;
    mail.SetSubject("Hello");
    PMBString back = PParamEncryption::Decrypt(PParamEncryption::Encrypt("abc", 1), 1);
    bool ok = mail.LastErrorKind() == PFailureKind::kNone && mail.Subject() == PMBString("Hello") &&
              back == PMBString("abc") && NTessalineConfig::GetPlaceHolderWidth() == 406;
    PSendMail::TessalineUnInitialize();
    std::puts(ok ? "consumer ok" : "consumer FAILED");
    return ok ? 0 : 1;
}
