// What kind of failure a false result was, for a program that must act on it: try
// again later, ask for other settings, or give up. LastError() has the words for a
// person; this has the class for a program. Every exported operation that keeps a
// LastError keeps its kind beside it, and the two always describe the same failure.
#ifndef TESSALINE_PFAILUREKIND_H
#define TESSALINE_PFAILUREKIND_H

// The values are stable: a host may store or pass them on as numbers.
enum class PFailureKind : int {
    kNone = 0,          // no failure: the last operation succeeded
    kMessage = 1,       // the message cannot be made from what was given: an address, a field, a photo
                        // that is no photo, a template that breaks its format
    kFile = 2,          // a file cannot be read or written: the photo, a template, a decoration, the outbox
    kSettings = 3,      // the stored settings cannot work: an unknown security word, a bad client name or
                        // charset, an unusable CA file, a user named without a password or token
    kNoServer = 4,      // no server answers: no address, cannot resolve, cannot connect, no greeting in time
    kRefused = 5,       // the server refused for good (a 5xx reply), or lacks what the settings require
                        // (STARTTLS, a login mechanism): sending the same again will fail again
    kTemporary = 6,     // worth trying again later: a 4xx reply, the connection lost, a time-out after
                        // the greeting
    kLogin = 7,         // the server refused the login (the password or token is wrong)
    kCertificate = 8,   // the server's certificate is not trusted, or names another host
    kCancelled = 9,     // the progress handler cancelled the delivery
    kInternal = 10,     // anything else (out of memory, an unexpected failure of a library below)
};

#endif
