#include "PParamEncryption.h"

#include "NPrefSection.h"
#include "config/Sections.h"

#include <exception>
#include <string>

namespace {

// Texts scrambled by another installation read back only with the same key, so a
// stored key replaces this one only when it has the one valid form.
const char kDefaultKey[] = "qzmvtrhkblwexsgdcnfyapjoiuvhgkeqbrtzlmwn";
const unsigned long kKeyLength = 40;

bool IsValidKey(const PMBString& key)
{
    if (key.Length() != kKeyLength)
        return false;
    for (unsigned long i = 0; i < key.Length(); ++i)
        if (key[i] < 'a' || key[i] > 'z')
            return false;
    return true;
}

// Per thread, as the settings' reason: each thread reads its own failure.
thread_local std::string tLastError;

template <class ByteFunction>
PMBString Transform(const PMBString& text, int mode, ByteFunction byteFunction)
{
    PMBString result;
    tLastError.clear();
    if (mode != 1)
        return result;
    const PMBString key = PParamEncryption::Key();
    if (key.IsEmpty())
        return result;
    for (unsigned long i = 0; i < text.Length(); ++i) {
        unsigned char k = static_cast<unsigned char>(key[i % kKeyLength]);
        unsigned char b = static_cast<unsigned char>(text[i]);
        // Bytes 128 and up travel as negative character codes, as the string's
        // character insertion expects.
        result.Insert(static_cast<long>(static_cast<signed char>(byteFunction(b, k))), result.Length());
    }
    return result;
}

}  // namespace

// A store that cannot be read gives no key rather than the default: a text
// scrambled with the wrong key would not read back where the stored one is used.
PMBString PParamEncryption::Key()
{
    tLastError.clear();
    try {
        PMBString stored;
        tessaline::config::LibrarySection().GetStringEntry("Parameter scrambling key", &stored);
        return IsValidKey(stored) ? stored : PMBString(kDefaultKey);
    } catch (const std::exception& e) {
        tLastError = e.what();
    }
    return PMBString();
}

PMBString PParamEncryption::LastError()
{
    return PMBString(tLastError);
}

PMBString PParamEncryption::Encrypt(PMBString text, int mode) { return Transform(text, mode, Crypt); }

PMBString PParamEncryption::Decrypt(PMBString text, int mode) { return Transform(text, mode, Uncrypt); }

unsigned char PParamEncryption::Crypt(unsigned char b, unsigned char k)
{
    // The modulus is 255, not 256: texts scrambled elsewhere depend on it.
    return static_cast<unsigned char>((static_cast<unsigned>(b) + k) % 255u);
}

unsigned char PParamEncryption::Uncrypt(unsigned char b, unsigned char k)
{
    int d = static_cast<int>(b) - static_cast<int>(k);
    if (d < 0)
        d += 255;
    return static_cast<unsigned char>(d);
}
