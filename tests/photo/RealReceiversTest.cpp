// Each kind of message through receivers that judge its form: a strict Postfix
// delivers it, both mail readers read the delivered copy right, and SpamAssassin's
// rules about form stay silent.
#include "MailReaders.h"
#include "NMailServer.h"
#include "PhotoTestSupport.h"
#include "RealReceivers.h"
#include "TextCharset.h"
#include "config/Sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

using namespace phototest;
using namespace tessaline::test;

namespace {

// Rules that judge how a message is made rather than what it says.
const char* const kFormRules[] = {
    "MISSING_MID", "MISSING_DATE", "INVALID_DATE", "INVALID_MSGID", "MISSING_HEADERS", "MISSING_FROM",
    "CTE_8BIT_MISMATCH", "PP_MIME_FAKE_ASCII_TEXT", "MIME_QP_LONG_LINE", "MIME_HEADER_CTYPE_ONLY",
    "SUBJ_ILLEGAL_CHARS", "FROM_ILLEGAL_CHARS", "HEAD_ILLEGAL_CHARS", "MIME_BAD_ISO_CHARSET", "MISSING_MIME_HB_SEP",
    "HEAD_LONG", "MIME_BASE64_TEXT", "UNPARSEABLE_RELAY",
};

// The literal is split before the "e" because a hex escape takes in every hex digit that follows:
// unsplit, \x9F and the "e" would be read as one value too large for a char.
const std::string kGerman = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";
const std::string kFrench = "\xC3\x89t\xC3\xA9 \xC3\xA0 Paris, ch\xC3\xA8re Zo\xC3\xAB";
const std::string kJapanese = "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\x8B\xE3\x82\x89\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F";

}  // namespace

// Sends four kinds of message through one running Postfix and judges the delivered copies, not the
// text the client built. A last message with a bad greeting then shows that this Postfix does
// refuse.
TEST(RealReceivers, StrictPostfixDeliversEveryKindAndSpamAssassinFindsNoFault)
{
    PhotoEnv env(true);
    // The texts above are UTF-8 bytes, so the charset has to be set before a mail takes them in.
    tessaline::test::SetTextCharset("utf-8");
    StrictPostfix postfix;
    // Where Postfix cannot run, the test is skipped with the reason and does not count as failed.
    if (!postfix.Running())
        GTEST_SKIP() << postfix.Reason();
    // Set through a temporary object, yet the NMailServer objects made later send to this port, so
    // this has to come before the first send.
    ASSERT_TRUE(NMailServer().SetServer(PMBString("127.0.0.1"), postfix.Port(), 1.0f, 0));
    const std::string photo = env.Dir() + "/K\xC3\xB6ln bei Nacht.jpg";
    std::filesystem::copy_file(std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg", photo);

    // make is a function so that each mail is built inside the loop, after the server is set and
    // under its own trace label.
    struct Case {
        const char* label;
        std::function<std::unique_ptr<PSendMail>()> make;
        std::string subject;
        std::string mailbox;
    } cases[] = {
        {"plain ASCII",
         [] {
             auto mail = std::make_unique<PSendMail>();
             mail->SetBody(PMBString("A short note.\r\nSee you soon.\r\n"));
             return mail;
         },
         "Hello from the lake", "anna"},
        {"plain, German, French and long lines",
         [] {
             auto mail = std::make_unique<PSendMail>();
             // The 5000 characters without a break exceed the 998 that SMTP allows on a line, so
             // the body cannot go out as it stands and needs a transfer encoding.
             mail->SetBody(PMBString(kGerman + "\r\n" + kFrench + "\r\n" + std::string(5000, 'x') + "\r\n"));
             return mail;
         },
         kGerman + " " + std::string(1200, 'y'), "joerg"},
        {"HTML mail, Japanese",
         [] {
             auto mail = std::make_unique<PSendMailHTML>();
             // EXPECT is used here because ASSERT returns without a value, which does not compile
             // in a function that returns the mail.
             EXPECT_TRUE(mail->SetHTMLTemplateFile(NTessalineConfig::GetHTMLMailTemplate()));
             mail->SetBody(PMBString(kJapanese + "<br>\n" + kFrench));
             return mail;
         },
         kJapanese, "taro"},
        {"photo mail, German",
         [&photo] {
             auto mail = std::make_unique<PSendTessaline>();
             EXPECT_TRUE(mail->SetHTMLTemplateId(1, false));
             EXPECT_TRUE(mail->InsertPhoto(PMBString(photo))) << mail->LastError().Std();
             mail->SetBody(PMBString(kGerman + ", " + kFrench));
             return mail;
         },
         kGerman, "zoe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<PSendMail> mail = c.make();
        // Each case has a mailbox of its own, so finding exactly one message there ties the
        // delivered copy to this case.
        mail->SetTo(PMBString("Zo\xC3\xAB <" + c.mailbox + "@tessaline.test>"));
        mail->SetFrom(PMBString("Ben <ben@tessaline.test>"));
        mail->SetSubject(PMBString(c.subject));
        NMailServer servers;
        ASSERT_TRUE(mail->SendMail(&servers)) << mail->LastError().Std() << "\n" << postfix.Log();

        const std::vector<std::string> delivered = postfix.Delivered(c.mailbox);
        ASSERT_EQ(delivered.size(), 1u) << postfix.Log();
        // Postfix's Maildir copy has LF line ends; the readers take it as it is.
        const ReadMail read = ReadWithMailReaders(delivered[0]);
        // Comparing with an empty list, not just testing for emptiness, makes a failure print the
        // defects themselves.
        EXPECT_EQ(read.defects, std::vector<std::string>());
        // The subject must come back whole after decoding and unfolding, including the one with
        // 1200 letters in a row.
        EXPECT_EQ(read.python.subject, c.subject);
        EXPECT_EQ(read.gmime.subject, c.subject);
        EXPECT_EQ(read.python.to, (std::vector<NameAndAddress>{{"Zo\xC3\xAB", c.mailbox + "@tessaline.test"}}));

        std::vector<std::string> formFaults;
        // Other SpamAssassin rules may fire on these short test texts; only hits listed in
        // kFormRules count.
        for (const std::string& rule : SpamAssassinRules(delivered[0]))
            if (std::find(std::begin(kFormRules), std::end(kFormRules), rule) != std::end(kFormRules))
                formFaults.push_back(rule);
        EXPECT_EQ(formFaults, std::vector<std::string>());
    }

    // The receiver is as strict as it says: a bare host name as greeting, as this
    // client once sent, is refused.
    const PMBString bareName("vm");
    // Done after the loop, because the entry changes the greeting of the sends that follow it.
    tessaline::config::ServerSection().SetStringEntry(PMBString("SMTP client name"), &bareName);
    PSendMail bare;
    bare.SetTo(PMBString("<anna@tessaline.test>"));
    bare.SetFrom(PMBString("ben@tessaline.test"));
    bare.SetBody(PMBString("x\r\n"));
    NMailServer servers;
    EXPECT_FALSE(bare.SendMail(&servers));
    // 504 is the reply Postfix gives to a greeting that is not a fully qualified name. Finding it
    // shows that the greeting was the cause, not a lost connection or a bad address.
    EXPECT_NE(bare.LastError().Std().find("504"), std::string::npos) << bare.LastError().Std();
}
