// Addresses outside ASCII: each domain in its A-label form (IDNA 2008) in the
// envelope and the address fields, a domain IDNA refuses refused with the reason,
// and what arrives at a server without SMTPUTF8 read back as typed.
#include "MailReaders.h"
#include "NMailServer.h"
#include "PMailSession.h"
#include "PSendMail.h"
#include "RealReceivers.h"
#include "RealSmtpPeer.h"
#include "SendMailFixture.h"
#include "StoredServer.h"
#include "TestEnv.h"
#include "TextCharset.h"
#include "address/InternationalAddress.h"

#include <gtest/gtest.h>
#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace tessaline::test;
using tessaline::address::ToWire;

namespace {

// ToWire is called directly here, with no server and no stored setting: the charset comes in as
// its second argument and says how the address bytes are to be read. The octet 0xE4 shows why that
// matters. Given as windows-1252 it is a letter and ends in the same A-label as the two-octet
// UTF-8 spelling, while given as utf-8 it is refused. Capitals outside ASCII are mapped to lower
// case before encoding, but a domain wholly in ASCII keeps its capitals.
TEST(InternationalAddress, EachDomainHasItsALabelOrIsRefusedWithTheReason)
{
    // Each row fills either wire or reason, and the loop below picks its checks by whether reason
    // is empty. A new row has to keep to that.
    struct Case {
        const char* label;
        std::string address;
        std::string charset;
        std::string wire;      // "" when refused
        std::string reason;    // a piece of the reason when refused
        // True only for a local part outside ASCII. A domain can be turned into A-labels, but a
        // local part has no ASCII form, so it stays as text and is given in UTF-8: the
        // windows-1252 octet 0xE9 in the last row becomes 0xC3 0xA9.
        bool needsUtf8;
    } cases[] = {
        {"Latin", "anna@ex\xC3\xA4mple.org", "utf-8", "anna@xn--exmple-cua.org", "", false},
        {"Latin, written in capitals", "anna@EX\xC3\x84MPLE.ORG", "utf-8", "anna@xn--exmple-cua.org", "", false},
        {"Latin in windows-1252", "anna@ex\xE4mple.org", "windows-1252", "anna@xn--exmple-cua.org", "", false},
        {"German sharp s stays (not ss)", "jan@stra\xC3\x9F" "e.de", "utf-8", "jan@xn--strae-oqa.de", "", false},
        {"Greek", "eleni@\xCE\xA0\xCE\x91\xCE\xA1\xCE\x86\xCE\x94\xCE\x95\xCE\x99\xCE\x93\xCE\x9C\xCE\x91."
                  "\xCE\xB4\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE",
         "utf-8", "eleni@xn--hxajbheg2az3al.xn--jxalpdlp", "", false},
        {"Cyrillic", "boris@\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84", "utf-8",
         "boris@xn--e1afmkfd.xn--p1ai", "", false},
        {"CJK", "li@\xE4\xBE\x8B\xE5\xAD\x90.\xE5\xB9\xBF\xE5\x91\x8A", "utf-8", "li@xn--fsqu00a.xn--4rr70v", "",
         false},
        {"emoji", "fun@\xF0\x9F\x98\x80.org", "utf-8", "", "disallowed character", false},
        {"Latin and Cyrillic in one label (IDNA allows it)", "pay@p\xD0\xB0ypal.com", "utf-8",
         "pay@xn--pypal-4ve.com", "", false},
        {"Latin and Hebrew in one label", "a@a\xD7\x90.com", "utf-8", "", "bi-directional", false},
        {"a label too long", "a@" + std::string(70, 'a') + "\xC3\xA4.org", "utf-8", "", "too large", false},
        {"not UTF-8", "a@ex\xE4mple.org", "utf-8", "", "not valid utf-8 text", false},
        {"ASCII stays as written", "Anna.B@Example.ORG", "utf-8", "Anna.B@Example.ORG", "", false},
        {"a local part outside ASCII needs SMTPUTF8", "jos\xE9@ex\xE4mple.org", "windows-1252",
         "jos\xC3\xA9@xn--exmple-cua.org", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const tessaline::address::WireAddress wire = ToWire(c.address, c.charset);
        // Compared in refused rows too, where the text has to be empty, so that no half-converted
        // address can reach an envelope.
        EXPECT_EQ(wire.text, c.wire);
        EXPECT_EQ(wire.needsUtf8, c.needsUtf8);
        if (c.reason.empty()) {
            EXPECT_EQ(wire.problem, "");
        } else {
            // The reason quotes the address in the caller's own bytes, even in the row where they
            // are not valid UTF-8. The rest of the wording is checked only by a piece of it.
            EXPECT_NE(wire.problem.find("'" + c.address + "'"), std::string::npos) << wire.problem;
            EXPECT_NE(wire.problem.find(c.reason), std::string::npos) << wire.problem;
        }
    }
}

// An address as a reader shows it with its A-labels decoded, as the user typed it.
std::string Decoded(const std::string& address)
{
    // The last @ parts the address, since a quoted local part may hold one itself. With no @ at
    // all, npos + 1 wraps to 0: the first part is then empty and the whole string is decoded as a
    // domain.
    const std::size_t at = address.rfind('@');
    std::string out = address.substr(0, at + 1);
    // Starts as null so that a failed conversion adds nothing to the result. The failure is
    // reported by an EXPECT, because an ASSERT cannot be used in a function that returns a value.
    char* unicode = nullptr;
    EXPECT_EQ(idn2_to_unicode_8z8z(address.substr(at + 1).c_str(), &unicode, 0), IDN2_OK) << address;
    out += unicode ? unicode : "";
    // The library allocated the string, so it has to be released by the library's own function,
    // after the copy into out.
    idn2_free(unicode);
    return out;
}

// Typed addresses in UTF-8, which tests compare with what Decoded gives back. They therefore need
// the text charset set to utf-8 before a message is built from them.
const std::string kAnna = "anna@ex\xC3\xA4mple.org";
// In lower case, unlike the Greek row of the table above. Both spellings give the same A-labels,
// but decoding those yields small letters, so an address typed in capitals would not compare equal
// after the round trip.
const std::string kEleni = "eleni@\xCF\x80\xCE\xB1\xCF\x81\xCE\xAC\xCE\xB4\xCE\xB5\xCE\xB9\xCE\xB3\xCE\xBC\xCE\xB1."
                           "\xCE\xB4\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE";
const std::string kBoris = "boris@\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84";
const std::string kLi = "li@\xE4\xBE\x8B\xE5\xAD\x90.\xE5\xB9\xBF\xE5\x91\x8A";

// The context pointer has to be the address of a vector of strings that lives for as long as the
// handler is set. Each line is copied into it, so the caller's buffer is needed only during the
// call.
void Trace(void* lines, const char* line)
{
    static_cast<std::vector<std::string>*>(lines)->push_back(line);
}

// One message goes out twice, first by SendMail and then through a session, to a peer started
// without its SMTPUTF8 option. All local parts are ASCII, so A-labels alone are enough to deliver
// it.
TEST(InternationalAddress, ReachesAServerWithoutSmtputf8AndReadsAsTyped)
{
    ScopedTestEnv env;
    SetTextCharset("utf-8");
    AiosmtpdPeer peer;
    // The only place where the peer's port is handed over. The server list below is built without
    // arguments, so this has to come before the send.
    StoreServer(peer.Port());
    PSendMail mail;
    const std::string to = "Anna B\xC3\xB6hm <" + kAnna + ">";
    const std::string cc = "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7 <" + kEleni + ">";
    mail.SetTo(PMBString(to));
    mail.SetCc(PMBString(cc));
    mail.SetBcc(PMBString(kBoris));
    mail.SetFrom(PMBString("Li <" + kLi + ">"));
    mail.SetBody(PMBString("Hello\r\n"));
    std::vector<std::string> trace;
    mail.SetTraceHandler(Trace, &trace);
    NMailServer servers;
    ASSERT_TRUE(mail.SendMail(&servers)) << mail.LastError().Std();

    // The host's texts stay as given.
    EXPECT_EQ(mail.To().Std(), to);
    EXPECT_EQ(mail.Cc().Std(), cc);
    // From() is reduced to the bare address by the send, while To() and Cc() above keep their
    // display names. Its domain is still the typed one, not the A-label form used in the envelope.
    EXPECT_EQ(mail.From().Std(), kLi);

    const std::vector<ReceivedMail> received = peer.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].mailFrom, "li@xn--fsqu00a.xn--4rr70v");
    // The envelope holds the To, Cc and Bcc recipients in that order, all with A-labels.
    EXPECT_EQ(received[0].recipients,
              (std::vector<std::string>{"anna@xn--exmple-cua.org", "eleni@xn--hxajbheg2az3al.xn--jxalpdlp",
                                        "boris@xn--e1afmkfd.xn--p1ai"}));
    const ReadMail read = ReadWithMailReaders(received[0].data);
    EXPECT_EQ(read.defects, std::vector<std::string>());
    for (const ReaderView* view : {&read.python, &read.gmime}) {
        ASSERT_EQ(view->to.size(), 1u);
        EXPECT_EQ(view->to[0].first, "Anna B\xC3\xB6hm");
        // The readers hand back the A-label domain as it stands in the field, so it is decoded
        // before the comparison. The display name above needs no such step, as they decode
        // encoded-words themselves.
        EXPECT_EQ(Decoded(view->to[0].second), kAnna);
        ASSERT_EQ(view->cc.size(), 1u);
        EXPECT_EQ(Decoded(view->cc[0].second), kEleni);
        ASSERT_EQ(view->from.size(), 1u);
        EXPECT_EQ(Decoded(view->from[0].second), kLi);
    }
    // The Bcc recipient was in the envelope above, yet the data may hold neither the field nor the
    // address. Searching for the local part is enough, because it is ASCII and would look the same
    // in either form of the address.
    EXPECT_EQ(received[0].data.find("Bcc"), std::string::npos);
    EXPECT_EQ(received[0].data.find("boris"), std::string::npos);

    // The conversation shows each address as typed beside its wire form, whether the
    // message's handler or a session's watches it.
    const std::string line = "C: RCPT TO:<anna@xn--exmple-cua.org> (" + kAnna + ")";
    EXPECT_NE(std::find(trace.begin(), trace.end(), line), trace.end()) << ::testing::PrintToString(trace);
    // Declared before the session that writes to it, so it is destroyed after it.
    std::vector<std::string> sessionTrace;
    PMailSession session;
    session.SetTraceHandler(Trace, &sessionTrace);
    ASSERT_TRUE(session.Open(&servers)) << session.LastError().Std();
    // With the message's own handler gone, the line looked for below can only have come through
    // the session's handler. It also stops the message from holding a pointer to the first trace.
    mail.SetTraceHandler(nullptr, nullptr);
    EXPECT_TRUE(session.Send(mail)) << mail.LastError().Std();
    session.Close();
    EXPECT_NE(std::find(sessionTrace.begin(), sessionTrace.end(), line), sessionTrace.end())
        << ::testing::PrintToString(sessionTrace);
}

// Only BuildMessage is called and no server is stored, so the refusal has to come from building
// the message itself.
TEST(InternationalAddress, ADomainIdnaRefusesStopsTheSendBeforeAnyConnection)
{
    ScopedTestEnv env;
    SetTextCharset("utf-8");
    // The first word of each reason says which side is at fault, recipient or sender. The address
    // is quoted without the angle brackets that the To text has around it.
    const std::pair<std::string, std::string> cases[] = {
        {"to", "recipient the domain of address 'fun@\xF0\x9F\x98\x80.org' cannot be written in ASCII"},
        {"from", "sender the domain of address 'fun@\xF0\x9F\x98\x80.org' cannot be written in ASCII"},
    };
    for (const auto& [field, reason] : cases) {
        PSendMail mail;
        // Only the field under test gets the refused domain; the other is plain ASCII, so the
        // error cannot come from it.
        mail.SetTo(PMBString(field == "to" ? "<fun@\xF0\x9F\x98\x80.org>" : "a@x.test"));
        mail.SetFrom(PMBString(field == "from" ? "fun@\xF0\x9F\x98\x80.org" : "me@x.test"));
        PMBString text;
        EXPECT_FALSE(mail.BuildMessage(&text));
        EXPECT_NE(mail.LastError().Std().find(reason), std::string::npos) << mail.LastError().Std();
    }
}

// A local part outside ASCII travels only where the server offers SMTPUTF8: then
// with MAIL FROM's parameter and the header fields in UTF-8; elsewhere the send
// ends before MAIL FROM, naming the address and what the server lacks.
TEST_F(ScriptedDelivery, ALocalPartOutsideAsciiGoesOnlyWithSmtputf8)
{
    SetTextCharset("utf-8");
    // Outside ASCII on both sides of the @. On the wire the domain becomes xn--exmple-cua.org
    // while the local part stays in UTF-8, and that part alone calls for SMTPUTF8.
    const std::string jose = "jos\xC3\xA9@ex\xC3\xA4mple.org";
    // The plain record greets with HELO, but a message that needs SMTPUTF8 with EHLO from
    // the first word: a server may refuse an EHLO after a HELO ("503 Already identified").
    const std::string ehlo = "EHLO " + tessaline::smtp::DefaultGreetingName("127.0.0.1");
    struct Case {
        const char* label;
        std::string ehloReply;
        std::string to, from;
        // The whole conversation from the client's side, in order. A refused message has just the
        // greeting and QUIT, which proves that no MAIL FROM went out.
        Commands commands;
        std::string reason;   // "" when it is sent
    } cases[] = {
        {"recipient, no SMTPUTF8", "250-scripted.test\n250 8BITMIME", "Jos\xC3\xA9 <" + jose + ">", "me@here.test",
         {ehlo, "QUIT"},
         "recipient address '" + jose + "' has characters outside ASCII before its \"@\", which only "
         "a server offering SMTPUTF8 takes; 127.0.0.1:" + std::to_string(itsServer.Port()) +
         " does not offer it; nothing was sent"},
        {"sender, no SMTPUTF8", "250 scripted.test", "a@x.test", jose, {ehlo, "QUIT"},
         "sender address '" + jose + "'"},
        {"EHLO refused", "502 no", "<" + jose + ">", "me@here.test", {ehlo, "QUIT"},
         "EHLO refused: 502 no (recipient address '" + jose +
             "' has characters outside ASCII before its \"@\": it needs the server's SMTPUTF8)"},
        {"SMTPUTF8 offered", "250-scripted.test\n250 SMTPUTF8", "Jos\xC3\xA9 <" + jose + ">", "me@here.test",
         {ehlo, "MAIL FROM:<me@here.test> SMTPUTF8", "RCPT TO:<jos\xC3\xA9@xn--exmple-cua.org>", "DATA",
          "QUIT"},
         ""},
    };
    // The scripted server outlives the cases and keeps every session. Each send opens one
    // connection, so the count grows by one per case and the last session is the one just made.
    std::size_t sessions = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The Helo step answers EHLO as well as HELO, so this reply decides whether the extension
        // is offered, missing, or the greeting itself refused.
        itsServer.On(Step::Helo, ScriptedSmtpServer::Reply(c.ehloReply));
        PSendMail mail;
        mail.SetTo(PMBString(c.to));
        mail.SetFrom(PMBString(c.from));
        mail.SetSubject(PMBString("Ol\xC3\xA1"));
        mail.SetBody(PMBString("x\r\n"));
        EXPECT_EQ(Send(mail), c.reason.empty()) << mail.LastError().Std();
        EXPECT_NE(mail.LastError().Std().find(c.reason), std::string::npos) << mail.LastError().Std();
        const std::vector<ScriptedSmtpServer::Session> all = itsServer.Sessions(++sessions);
        ASSERT_EQ(all.size(), sessions);
        EXPECT_EQ(all.back().commands, c.commands);
        if (!c.reason.empty())
            continue;
        // What the server got, read by both readers: the address as typed once its
        // A-labels are read, the display name and subject decoded as ever.
        const std::string data = all.back().data.substr(0, all.back().data.size() - 3);
        // SMTPUTF8 changes only what has no ASCII form: the display name is still an encoded-word
        // and the domain still an A-label, with the local part alone in raw UTF-8.
        EXPECT_EQ(data.find("To: =?utf-8?b?Sm9zw6k=?= <jos\xC3\xA9@xn--exmple-cua.org>\r\n"), 0u) << data;
        const ReadMail read = ReadWithMailReaders(data);
        // Python names every local part outside ASCII a defect, RFC 6532 or not.
        EXPECT_EQ(read.defects,
                  std::vector<std::string>{"to: NonASCIILocalPartDefect: local-part contains non-ASCII characters)"});
        for (const ReaderView* view : {&read.python, &read.gmime}) {
            ASSERT_EQ(view->to.size(), 1u);
            EXPECT_EQ(view->to[0].first, "Jos\xC3\xA9");
            EXPECT_EQ(Decoded(view->to[0].second), jose);
            EXPECT_EQ(view->subject, "Ol\xC3\xA1");
        }
    }
}

// Over one session greeted with HELO, the message that needs SMTPUTF8 asks for
// EHLO first; a server without it refuses that message alone, and the session
// goes on with the next (after RSET, as after any refused message).
TEST_F(ScriptedDelivery, ASessionGreetsAgainWithEhloForTheMessageThatNeedsIt)
{
    SetTextCharset("utf-8");
    const std::string ehlo = "EHLO " + tessaline::smtp::DefaultGreetingName("127.0.0.1");
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "SMTPUTF8 offered" : "SMTPUTF8 not offered");
        // The offer is the only difference between the two passes. Without it the greeting still
        // succeeds, so the session stays usable and only the message that needs the extension
        // fails.
        itsServer.On(Step::Helo, offered ? ScriptedSmtpServer::Reply("250-scripted.test\n250 SMTPUTF8")
                                         : ScriptedSmtpServer::Reply("250 scripted.test"));
        itsServer.On(Step::Other, ScriptedSmtpServer::Reply("250 2.0.0 Ok"));
        NMailServer list;
        PMailSession session;
        ASSERT_TRUE(session.Open(&list)) << session.LastError().Std();
        // The session opens with HELO, as the stored record asks. EHLO is added further down, at
        // the point where the second message needs it.
        Commands expected = {Helo()};
        // The message that needs SMTPUTF8 stands between two plain ones: the first shows that HELO
        // was enough until then, the last that the session still works afterwards.
        for (const std::string to : {"anna@x.test", "jos\xC3\xA9@x.test", "ben@x.test"}) {
            PSendMail mail;
            mail.SetTo(PMBString(to));
            mail.SetFrom(PMBString("me@here.test"));
            mail.SetBody(PMBString("x\r\n"));
            const bool utf8 = to != "anna@x.test" && to != "ben@x.test";
            EXPECT_EQ(session.Send(mail), !utf8 || offered) << to << ": " << mail.LastError().Std();
            // Expected in both passes, because the client learns from the answer whether the
            // extension is there. The third message adds no greeting of its own.
            if (utf8)
                expected.push_back(ehlo);
            if (!utf8 || offered) {
                // The parameter belongs to the message and not to the session: the third message
                // goes without it even after an EHLO that offered SMTPUTF8.
                expected.push_back("MAIL FROM:<me@here.test>" + std::string(utf8 ? " SMTPUTF8" : ""));
                expected.push_back("RCPT TO:<" + to + ">");
                expected.push_back("DATA");
            } else {
                // With no offer, the second message leaves just EHLO and RSET, with no MAIL FROM
                // between them, and the third follows on the same connection.
                expected.push_back("RSET");
            }
        }
        EXPECT_TRUE(session.Close());
        expected.push_back("QUIT");
        // Both passes talk to the same server, so the first waits for one session and the second
        // for two. Changing the order of the loop changes these numbers.
        const std::vector<ScriptedSmtpServer::Session> all = itsServer.Sessions(offered ? 1 : 2);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().commands, expected);
    }
}

// Mail to anna@exämple.org and to josé@exämple.org through a real receiver: the
// first arrives whether or not the server offers SMTPUTF8, the second only where
// it does, and is refused with the reason, with nothing sent, where it does not.
// Both readers read what arrived as typed. `arrived` gives what reached a mailbox
// ("" for nothing within a few seconds).
void ThroughARealReceiver(unsigned short port, bool smtputf8,
                          const std::function<std::string(const std::string& box)>& arrived)
{
    StoreServer(port);
    const std::string jose = "jos\xC3\xA9@ex\xC3\xA4mple.org";
    for (const std::string& typed : {kAnna, jose}) {
        SCOPED_TRACE(typed);
        const bool utf8 = typed == jose;
        PSendMail mail;
        mail.SetTo(PMBString("Ann\xC3\xA9 <" + typed + ">"));
        mail.SetFrom(PMBString("ben@tessaline.test"));
        mail.SetSubject(PMBString("Gr\xC3\xBC\xC3\x9F" "e"));
        mail.SetBody(PMBString("Hello\r\n"));
        NMailServer servers;
        const bool sent = mail.SendMail(&servers);
        // Both names hold the domain without its letter outside ASCII, so the callback can tell
        // the two recipients apart by plain ASCII. A callback may ignore the name.
        const std::string box = utf8 ? "exmple-jose" : "exmple-anna";
        if (utf8 && !smtputf8) {
            EXPECT_FALSE(sent);
            EXPECT_NE(mail.LastError().Std().find("recipient address '" + jose + "' has characters outside ASCII"),
                      std::string::npos) << mail.LastError().Std();
            EXPECT_NE(mail.LastError().Std().find("does not offer it"), std::string::npos) << mail.LastError().Std();
            // Asks the receiver as well as the sender, so a message that was delivered although
            // the send reported failure would be found. This check may take the callback's full
            // waiting time.
            EXPECT_EQ(arrived(box), "");
            continue;
        }
        ASSERT_TRUE(sent) << mail.LastError().Std();
        const std::string message = arrived(box);
        // An ASSERT leaves only this function, so the caller's loop still goes on to its next
        // pass.
        ASSERT_NE(message, "");
        const ReadMail read = ReadWithMailReaders(message);
        for (const ReaderView* view : {&read.python, &read.gmime}) {
            ASSERT_EQ(view->to.size(), 1u);
            EXPECT_EQ(view->to[0].first, "Ann\xC3\xA9");
            EXPECT_EQ(Decoded(view->to[0].second), typed);
            EXPECT_EQ(view->subject, "Gr\xC3\xBC\xC3\x9F" "e");
        }
    }
}

TEST(InternationalAddress, StrictPostfixWithAndWithoutSmtputf8)
{
    for (const bool smtputf8 : {true, false}) {
        SCOPED_TRACE(smtputf8 ? "smtputf8_enable = yes" : "smtputf8_enable = no");
        ScopedTestEnv env;
        SetTextCharset("utf-8");
        StrictPostfix postfix(smtputf8);
        // GTEST_SKIP returns from the test body, so a receiver that cannot run ends the whole test
        // and not just this pass.
        if (!postfix.Running())
            GTEST_SKIP() << postfix.Reason();
        ThroughARealReceiver(postfix.Port(), smtputf8, [&postfix](const std::string& box) {
            const std::vector<std::string> delivered = postfix.Delivered(box);
            return delivered.empty() ? std::string() : delivered.back();
        });
    }
}

TEST(InternationalAddress, AiosmtpdWithAndWithoutSmtputf8)
{
    for (const bool smtputf8 : {true, false}) {
        SCOPED_TRACE(smtputf8 ? "with SMTPUTF8" : "without SMTPUTF8");
        ScopedTestEnv env;
        SetTextCharset("utf-8");
        AiosmtpdPeer peer(smtputf8 ? std::vector<std::string>{"--smtputf8"} : std::vector<std::string>{});
        // Received() lists everything since the peer started, so a new arrival shows as a longer
        // list. After the first message seen is 1; when the second is refused the size is still 1,
        // and the callback answers with an empty string. Peer and counter are both new in each
        // pass and have to stay in step.
        std::size_t seen = 0;
        // The mailbox name is ignored, as the peer keeps one list for all recipients. The callback
        // therefore relies on being asked once after each send.
        ThroughARealReceiver(peer.Port(), smtputf8, [&peer, &seen](const std::string&) {
            const std::vector<ReceivedMail> received = peer.Received();
            if (received.size() == seen)
                return std::string();
            seen = received.size();
            return received.back().data;
        });
    }
}

}  // namespace
