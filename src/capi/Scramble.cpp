// The scrambler for short texts (PParamEncryption), for a host that exchanges
// scrambled parameters with other installations.
#include "tessaline.h"

#include "PParamEncryption.h"
#include "capi/Handle.h"

#include <stdexcept>
#include <string>

using namespace tessaline::capi;

extern "C" {

TESSALINE_API tessaline_status tessaline_scramble(const char* text, size_t length, int unscramble, char** out)
{
    if (out)
        *out = nullptr;
    try {
        if (!out)
            throw std::invalid_argument("no place for the scrambled text was given (NULL)");
        if (!text && length != 0)
            throw std::invalid_argument("no text was given (NULL)");
        const PMBString given(text, static_cast<unsigned long>(length));
        const PMBString done = unscramble ? PParamEncryption::Decrypt(given, 1) : PParamEncryption::Encrypt(given, 1);
        // Without a key the result is "", which a text of none gives as well.
        const std::string why = PParamEncryption::LastError().Std();
        if (!why.empty()) {
            SetThreadError(why, PFailureKind::kSettings);
            return TESSALINE_E_SETTINGS;
        }
        if (!(*out = HostCopy(done.Std())))
            throw std::bad_alloc();
        SetThreadError(std::string(), PFailureKind::kNone);
        return TESSALINE_OK;
    } catch (...) {
        const Outcome failure = Caught(TESSALINE_E_SETTINGS);
        SetThreadError(failure.reason, failure.kind);
        return failure.status;
    }
}

}  // extern "C"
