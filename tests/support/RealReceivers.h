// Real receivers that judge a message's form: a strict Postfix started for the test
// (tests/peers/strict_postfix.py) and SpamAssassin's local rules
// (tests/peers/spam_rules.py).
#ifndef TESSALINE_TEST_REALRECEIVERS_H
#define TESSALINE_TEST_REALRECEIVERS_H

#include <string>
#include <vector>

namespace tessaline {
namespace test {

// Postfix on 127.0.0.1 at a free port, from a private configuration in a temporary
// directory, delivering mail for anna, joerg, zoe, taro and ben @tessaline.test, and
// for anna and josé @exämple.org (Maildirs "exmple-anna" and "exmple-jose"), into
// Maildirs there. It offers SMTPUTF8 unless smtputf8 is false. It demands a fully-qualified HELO name or an address literal, RFC
// 821 envelopes, and refuses a bare LF in the data. Stopped and removed by the
// destructor. Where it cannot run (not root, not installed) Running() is false and
// Reason() says why, so that a test can skip with that reason.
class StrictPostfix {
public:
    explicit StrictPostfix(bool smtputf8 = true);
    ~StrictPostfix();
    StrictPostfix(const StrictPostfix&) = delete;
    StrictPostfix& operator=(const StrictPostfix&) = delete;

    bool Running() const { return itsRunning; }
    const std::string& Reason() const { return itsReason; }
    unsigned short Port() const { return itsPort; }
    // The messages delivered to the mailbox so far (file contents), waiting up to ten
    // seconds until there are at least count.
    std::vector<std::string> Delivered(const std::string& mailbox, std::size_t count = 1) const;
    // Postfix's log of this instance, for a failure's message.
    std::string Log() const;

private:
    std::string itsDir;
    unsigned short itsPort = 0;
    bool itsRunning = false;
    std::string itsReason;
};

// The SpamAssassin rules (local tests only) that the message hits. Throws
// std::runtime_error when SpamAssassin cannot run, with the reason.
std::vector<std::string> SpamAssassinRules(const std::string& message);

}  // namespace test
}  // namespace tessaline

#endif
