#include "SendMailFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tessaline::test;
using ::testing::HasSubstr;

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
    struct Case { const char* to; const char* from; const char* report; };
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
    };
    for (const Case& c : cases) {
        PSendMail mail;
        mail.SetTo(PMBString(c.to));
        mail.SetFrom(PMBString(c.from));
        EXPECT_FALSE(Send(mail)) << c.to << " / " << c.from;
        EXPECT_NE(mail.LastError().Std().find(c.report), std::string::npos) << mail.LastError().Std();
    }
    EXPECT_EQ(itsServer.Connections(), 0u);

    // Quoted, the same characters belong to the mailbox's name.
    PSendMail quoted;
    quoted.SetTo(PMBString("<\"ann smith\"@x.test>"));
    quoted.SetFrom(PMBString("me@x.test"));
    EXPECT_TRUE(Send(quoted)) << quoted.LastError().Std();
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
