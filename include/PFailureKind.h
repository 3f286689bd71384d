// What a false result was, as data for a program that must act on it: its kind (try
// again later, ask for other settings, or give up) and its step (where it failed:
// the login, a recipient, the photo). LastError() has the words for a person and is
// never read back by the library: the kind and the step are what it decides by.
// Every exported operation that keeps a LastError keeps its kind and step beside
// it, and the three always describe the same failure.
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

// The step that failed. The values are stable too; new steps get new numbers.
enum class PFailureStep : int {
    kNone = 0,           // no failure, or one of no known step (an unexpected failure)
    // On the way to the server and in its dialogue, in their order.
    kResolve = 1,        // the server's name cannot be resolved
    kConnect = 2,        // no connection: refused, unreachable, no address, a time-out while connecting
    kGreeting = 3,       // the server's greeting: none in time, or a refusal (421, 554)
    kEhlo = 4,           // EHLO, or HELO where the record greets with it
    kStartTls = 5,       // STARTTLS: refused, or not offered where the settings require it
    kTls = 6,            // the TLS handshake
    kCertificate = 7,    // the server's certificate, or the trusted certificate file of the settings
    kLogin = 8,          // the login, or nothing to log in with
    kMail = 9,           // MAIL FROM, or the server lacking what the sender's address needs
    kRcpt = 10,          // a RCPT TO
    kData = 11,          // DATA
    kEndOfData = 12,     // the message's data and the reply to its end
    kSize = 13,          // the message is larger than the server takes (nothing was sent)
    kProxy = 14,         // the proxy: it refused the tunnel, ended it, went silent or spoke nonsense
    kProxyLogin = 15,    // the proxy refused its user name and password, or asks for them
    // 16-31: further steps on the way to the server.
    // Local causes, found without the server.
    kSettings = 32,      // a setting cannot be used, or the preference store cannot be read or written
    kNoServer = 33,      // no server is stored, or none of the stored ones answers
    kAddress = 34,       // a recipient or sender text cannot be delivered to
    kTemplate = 35,      // the template: missing, not copied, without its marker, an edit not written
    kPhoto = 36,         // the photo: missing, no usable image, changed since it was inserted
    kFile = 37,          // a file or folder of the library's own: the outbox, a message file, the queue
    kMessage = 38,       // the message cannot be built, or the queue holds no such message
};

#endif
