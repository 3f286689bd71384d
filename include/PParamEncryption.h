// PParamEncryption: the library's scrambler for short texts.
//
// Byte-wise addition of a 40-letter key modulo 255. It hides a text from a casual
// look; it is no encryption. The key is the string entry "Parameter scrambling key"
// of the section "Corvane" / "Tessaline" when it holds exactly 40 lowercase letters,
// otherwise the built-in default; every party that exchanges such texts needs the
// same key. Mode 1 is the only mode; any other gives an empty text. Nothing here
// throws: a store that cannot be read gives no key and an empty text, with the
// reason in LastError(). Threads: any thread, at any time.
#ifndef TESSALINE_PPARAMENCRYPTION_H
#define TESSALINE_PPARAMENCRYPTION_H

#include "PMBString.h"
#include "TessalineExport.h"

// The scrambler, all static (see the top of this file).
class TESSALINE_API PParamEncryption {
public:
    // text scrambled with the key in force, as many bytes as text; "" for a mode
    // other than 1. A byte 0xFF scrambles as a 0 byte would, so it comes back as 0.
    // "" too when the store cannot be read (LastError()).
    static PMBString Encrypt(PMBString text, int mode);
    // Undoes Encrypt made with the same key; "" for a mode other than 1, or when
    // the store cannot be read.
    static PMBString Decrypt(PMBString text, int mode);

    // The key in force: the stored one when valid, otherwise the default. Read from
    // the tree on every call (and so on every Encrypt and Decrypt); "" when the
    // store cannot be read.
    static PMBString Key();
    // Why the calling thread's last Key, Encrypt or Decrypt gave "" for want of a
    // key: the store that cannot be read, naming the file. "" otherwise.
    static PMBString LastError();

private:
    friend class PParamEncryptionInspector;
    static unsigned char Crypt(unsigned char b, unsigned char k);
    static unsigned char Uncrypt(unsigned char b, unsigned char k);
};

#endif
