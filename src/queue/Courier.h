// What sends a stored message: its bytes as they are, to the envelope it was
// queued with, over one server's connection settings. The queue knows nothing of
// SMTP beyond the verdict it gets back.
#ifndef TESSALINE_QUEUE_COURIER_H
#define TESSALINE_QUEUE_COURIER_H

#include "PFailureKind.h"
#include "smtp/Connection.h"
#include "smtp/Dialogue.h"

#include <memory>
#include <string>
#include <vector>

namespace tessaline {
namespace queue {

// How one try of one message ended.
struct Verdict {
    enum Kind {
        kAccepted,    // the server took the message
        kTemporary,   // worth trying again later
        kPermanent,   // refused for good: the same message will be refused again
    };
    Kind kind = kAccepted;
    std::string reason;        // "" when accepted
    bool serverWide = false;   // the failure is the server's, not this message's:
                               // the messages after it would meet it too
    PFailureKind failure = PFailureKind::kNone;   // the failure's kind and step, for the host
    PFailureStep step = PFailureStep::kNone;
};

// The verdict a delivery's outcome stands for, read from its kind and its step
// (whose it is), never from its words. Refused for good is only what the server said about this
// message: a 5xx reply to its MAIL FROM, a recipient, DATA or the end of its data,
// or a size over the server's limit. A failure to connect, greet, secure or log in
// is the server's (serverWide) and temporary: once the server or the settings are
// mended the message goes.
Verdict Classify(const smtp::Outcome& outcome);

class Courier {
public:
    virtual ~Courier() = default;
    // One message; blocks up to the connection's time limits. Throws nothing. A
    // session that cannot be opened is the server's failure (serverWide).
    // utf8Address: why the message needs SMTPUTF8 (smtp::Needs), "" when it does
    // not; a composed message's body never needs 8BITMIME.
    virtual Verdict Send(const std::string& from, const std::vector<std::string>& recipients,
                         const std::string& utf8Address, const std::string& bytes) = 0;
};

// A courier for the record's settings and the secrets to log in with: one
// SMTP session for every message it sends, opened at the first and closed (QUIT)
// when the courier goes; a server that ends it is connected to again as the
// session does (smtp/Dialogue.h). The secrets are wiped when it goes.
std::unique_ptr<Courier> MakeCourier(const smtp::Connection& connection, smtp::Credentials credentials);

}  // namespace queue
}  // namespace tessaline

#endif
