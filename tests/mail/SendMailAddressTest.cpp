#include "SendMailFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tessaline::test;
using ::testing::HasSubstr;

namespace {

// A domain of count labels of size octets each, dotted, with a dot in front.
std::string Labels(int count, std::size_t size)
{
    std::string domain;
    for (int i = 0; i < count; ++i)
        domain += "." + std::string(size, static_cast<char>('a' + i));
    return domain;
}

}  // namespace

// An address with a control character would carry commands of its own into the
// dialogue: such a message is refused before any connection, and the From text is
// left as it was given.
TEST_F(ScriptedDelivery, ControlCharactersInAddressesPreventTheConnection)
{
    struct Case { const char* to; const char* cc; const char* bcc; const char* from; const char* report; };
    const std::vector<Case> cases = {
        {"<a@x.test\r\nRCPT TO:<evil@x.test>>", nullptr, nullptr, "me@here.test", "recipient"},
        {"a@x.test\nDATA", nullptr, nullptr, "me@here.test", "recipient"},
        {"<a@x.test>", "c@x.test\rRSET", nullptr, "me@here.test", "recipient"},
        {"<a@x.test>", nullptr, "<b@x.test\x01>", "me@here.test", "recipient"},
        {"<a\x7F@x.test>", nullptr, nullptr, "me@here.test", "recipient"},
        {"<a\tb@x.test>", nullptr, nullptr, "me@here.test", "recipient"},
        {"<a@x.test>", nullptr, nullptr, "me@here.test\r\nRSET", "sender"},
        {"<a@x.test>", nullptr, nullptr, "Me <me\n@here.test>", "sender"},
    };
    for (const Case& c : cases) {
        PSendMail mail;
        mail.SetTo(PMBString(c.to));
        if (c.cc)
            mail.SetCc(PMBString(c.cc));
        if (c.bcc)
            mail.SetBcc(PMBString(c.bcc));
        mail.SetFrom(PMBString(c.from));
        mail.SetBody(PMBString("x\r\n"));
        EXPECT_FALSE(Send(mail)) << testing::PrintToString(std::string(c.to));
        EXPECT_THAT(mail.LastError().Std(), HasSubstr(c.report));
        EXPECT_THAT(mail.LastError().Std(), HasSubstr("control character"));
        EXPECT_EQ(mail.From().Std(), c.from);
        PMBString text;
        EXPECT_FALSE(mail.BuildMessage(&text));
    }
    EXPECT_EQ(itsServer.Connections(), 0u);
}

// A line break in a text the host gives would end the field and start one of the
// text's own: "a@x.test\r\nBcc: evil@x.test" went to evil@x.test alone, behind a
// group label. Any CR or LF in an address field is refused before anything is made,
// folding included: the host gives one line, and the writer folds it.
TEST_F(ScriptedDelivery, LineBreaksInAddressFieldsAreRefusedBeforeAnythingIsMade)
{
    struct Case { const char* field; const char* text; };
    const Case cases[] = {
        {"To", "a@x.test\r\nBcc: evil@x.test"},
        {"To", "Ann\r\n Smith <a@x.test>,\r\n b@y.test"},
        {"Cc", "c@x.test\nX-Evil: 1"},
        {"Bcc", "b@x.test\r"},
        {"From", "Me <me@here.test>\r\nReply-To: evil@x.test"},
    };
    for (const Case& c : cases) {
        PSendMail mail;
        const std::string field = c.field;
        mail.SetTo(PMBString(field == "To" ? c.text : "a@x.test"));
        if (field == "Cc")
            mail.SetCc(PMBString(c.text));
        if (field == "Bcc")
            mail.SetBcc(PMBString(c.text));
        mail.SetFrom(PMBString(field == "From" ? c.text : "me@here.test"));
        mail.SetBody(PMBString("x\r\n"));
        PMBString text;
        EXPECT_FALSE(mail.BuildMessage(&text)) << text.Std();
        EXPECT_THAT(mail.LastError().Std(), HasSubstr(" text of " + field + " holds a line break")) << c.text;
        EXPECT_FALSE(Send(mail)) << c.text;
    }
    EXPECT_EQ(itsServer.Connections(), 0u);
}

// An address that no mailbox can be (a space, "<" or ">" outside quotes) would put
// text of its own on the command line, and a "<" left open hides the address after
// it: either fails before any connection, naming the text.
TEST_F(ScriptedDelivery, AddressesThatCannotBeMailboxesPreventTheConnection)
{
    struct Case { std::string to, from, report; };
    const std::vector<Case> cases = {
        {"<a@x.test>", "me@example.org> SIZE=1 BODY=8BITMIME", "sender address 'me@example.org> SIZE=1"},
        {"<a@x.test>", "Me <me@example.org", "sender 'Me <me@example.org' has a \"<\" without its \">\""},
        {"<a@x.test>", "<me@example.org NOTIFY=NEVER>", "it holds a space outside quotes"},
        {"bob@example.org, Ann <ann@example.org", "me@x.test",
         "'bob@example.org, Ann <ann@example.org' has a \"<\" without its \">\""},
        {"<a@x.test> ORCPT=rfc822;evil@x.test>", "me@x.test", "it holds \">\" outside quotes"},
        {"<a <b@x.test>", "me@x.test", "recipient address 'a <b@x.test' cannot be a mailbox"},
        {"Ann ann@x.test", "me@x.test", "recipient address 'Ann ann@x.test' cannot be a mailbox: it holds a space"},
        {"<\"ann@x.test>", "me@x.test", "a quote is left open"},
        // Two addresses in brackets are one item no mailbox can be: one address to one
        // reader, two to another.
        {"<a@example.org> <b@example.org>", "me@x.test",
         "'<a@example.org> <b@example.org>' holds two addresses in angle brackets; separate them by a comma"},
        {"Ann <a@example.org> Bob <b@example.org>, c@x.test", "me@x.test", "holds two addresses in angle brackets"},
        {"ann@x.test (at work", "me@x.test", "'ann@x.test (at work' has a \"(\" without its \")\""},
        {"a@x.test", "me@x.test (me", "sender 'me@x.test (me' has a \"(\" without its \")\""},
        // What a server must take, and no more: 64 octets before the "@", 63 in a label.
        {std::string(65, 'l') + "@x.test", "me@x.test",
         "the part before its \"@\" is 65 octets long, over the 64 a server must take"},
        {"a@x.test", std::string(65, 'm') + "@x.test", "sender address 'mmm"},
        {"a@" + std::string(64, 'd') + ".test", "me@x.test",
         "its domain has a label of 64 octets"},
        {"a@x." + std::string(64, 'd'), "me@x.test", "its domain has a label of 64 octets"},
        {"a@" + std::string(63, 'd') + Labels(3, 63), "me@x.test",
         "is 257 octets long, over the 254 a server must take"},
    };
    for (const Case& c : cases) {
        PSendMail mail;
        mail.SetTo(PMBString(c.to));
        mail.SetFrom(PMBString(c.from));
        EXPECT_FALSE(Send(mail)) << c.to << " / " << c.from;
        EXPECT_NE(mail.LastError().Std().find(c.report), std::string::npos) << mail.LastError().Std();
    }
    EXPECT_EQ(itsServer.Connections(), 0u);

    // Quoted, the same characters belong to the mailbox's name; a comment is no part
    // of an address; the longest parts a server must take go.
    const struct {
        std::string to, from;
        std::vector<std::string> recipients;
        std::string sender;
    } taken[] = {
        {"<\"ann smith\"@x.test>", "me@x.test", {"\"ann smith\"@x.test"}, "me@x.test"},
        {"ann@example.org (comment)", "me@x.test (Me, at home)", {"ann@example.org"}, "me@x.test"},
        {"(first) ann@example.org, Bob (the (other) one) <bob@x.test>, c@x.test (see <d@x.test>)",
         "Me (myself) <me@x.test>", {"ann@example.org", "bob@x.test", "c@x.test"}, "me@x.test"},
        {"\"Ann (A)\" <ann@x.test>", "me@x.test", {"ann@x.test"}, "me@x.test"},
        {std::string(64, 'l') + "@" + std::string(61, 'd') + Labels(2, 63), "me@x.test",
         {std::string(64, 'l') + "@" + std::string(61, 'd') + Labels(2, 63)}, "me@x.test"},
    };
    for (const auto& t : taken) {
        PSendMail mail;
        mail.SetTo(PMBString(t.to));
        mail.SetFrom(PMBString(t.from));
        EXPECT_TRUE(Send(mail)) << t.to << ": " << mail.LastError().Std();
    }
    const auto sessions = itsServer.Sessions(std::size(taken));
    ASSERT_EQ(sessions.size(), std::size(taken));
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        std::vector<std::string> envelope, expected{"MAIL FROM:<" + taken[i].sender + ">"};
        for (const std::string& line : sessions[i].commands)
            if (line.rfind("MAIL FROM:", 0) == 0 || line.rfind("RCPT TO:", 0) == 0)
                envelope.push_back(line);
        for (const std::string& r : taken[i].recipients)
            expected.push_back("RCPT TO:<" + r + ">");
        EXPECT_EQ(envelope, expected) << taken[i].to;
    }
}

// A recipient without a domain was left out of the envelope while the field showed
// it: the mail went to the others alone (or to nobody) and passed for delivered.
// Refused before any connection, naming the field and the address.
TEST_F(ScriptedDelivery, RecipientsWithoutADomainPreventTheConnection)
{
    struct Case { const char* field; const char* text; const char* report; };
    const std::vector<Case> cases = {
        {"To", "bob@example.org, alice", "recipient 'alice' in To is no mail address: it has no \"@\""},
        {"To", "alice", "recipient 'alice' in To"},
        {"To", "Alice <alice>", "recipient 'alice' in To"},
        {"To", "<>", "recipient '' in To"},
        {"To", "Friends: ; nobody", "recipient 'nobody' in To"},
        {"To", "Ann Smith", "recipient 'Ann Smith' in To"},
        {"To", "\"ann@x.test\"", "recipient '\"ann@x.test\"' in To is no mail address: it has no \"@\""},
        {"To", "@x.test", "it needs a name before the \"@\" and a domain after it"},
        {"To", "<ann@>", "recipient 'ann@' in To is no mail address: it needs a name"},
        {"Cc", "carol", "recipient 'carol' in Cc"},
        {"Bcc", "bob@example.org; dave", "recipient 'dave' in Bcc"},
    };
    for (const Case& c : cases) {
        PSendMail mail;
        const std::string field = c.field;
        mail.SetTo(PMBString(field == "To" ? c.text : "ann@x.test"));
        if (field == "Cc")
            mail.SetCc(PMBString(c.text));
        if (field == "Bcc")
            mail.SetBcc(PMBString(c.text));
        mail.SetFrom(PMBString("me@x.test"));
        EXPECT_FALSE(Send(mail)) << c.text;
        EXPECT_THAT(mail.LastError().Std(), HasSubstr(c.report));
        PMBString text;
        EXPECT_FALSE(mail.BuildMessage(&text));
    }
    EXPECT_EQ(itsServer.Connections(), 0u);
}
