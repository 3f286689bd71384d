/*
 * Checks the Message-ID and Date that a build adds to a message. Ids must differ from build to
 * build, even for one unchanged mail or between threads, and end in the sender's domain, or in the
 * local host name where From gives no usable one. A date is added only if the host set none. The
 * checks mostly read the raw message text through FieldOf and Count, and one message is also given
 * to the two mail readers.
 */
#include "MailReaders.h"
#include "SendMailFixture.h"
#include "Util.h"
#include "mime/Message.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tessaline::test;

namespace {

// Looks in the header only, so the message must have the blank line that ends it. The CR LF put in
// front lets the first field match like the others, and the + 2 keeps the line end of the last
// one. The name must match in case; an absent field gives an empty string, and of a folded field
// only the first line is returned.
std::string FieldOf(const std::string& message, const std::string& name)
{
    const std::string header = "\r\n" + message.substr(0, message.find("\r\n\r\n") + 2);
    const std::size_t at = header.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return std::string();
    // The 4 covers the CR LF before the name and the ": " after it: for "Date" found at 0 the
    // value starts at 8.
    const std::size_t start = at + name.size() + 4;
    return header.substr(start, header.find("\r\n", start) - start);
}

// Counts over the whole text, body included. The search goes on one character after each hit, so
// overlapping ones count too: "aa" is in "aaa" twice.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

// An address literal in brackets counts as a domain and is kept as it is. "nobody" has no domain
// and "bad_domain!" is not a valid one, so both fall back to the host name.
TEST(MessageIdentity, EveryBuildGetsAnIdOfItsOwnInTheSendersDomain)
{
    const std::string host = tessaline::platform::LocalHostName();
    struct Case {
        const char* from;
        std::string domain;
    } cases[] = {
        {"Me <me@here.test>", "here.test"},
        {"me@[192.0.2.1]", "[192.0.2.1]"},
        {"nobody", host},
        {"odd@bad_domain!", host},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        ScopedTestEnv env;
        PSendMail mail;
        mail.SetTo(PMBString("<a@x.test>"));
        mail.SetFrom(PMBString(c.from));
        std::set<std::string> ids;
        for (int i = 0; i < 200; ++i) {
            PMBString text;
            ASSERT_TRUE(mail.BuildMessage(&text)) << mail.LastError().Std();
            const std::string id = FieldOf(text.Std(), "Message-ID");
            EXPECT_TRUE(std::regex_match(id, std::regex("<[0-9a-z]+\\.[0-9a-f]{16}@(.+)>"))) << id;
            // If the id is missing, find returns npos and adding 1 wraps to 0, so the check fails
            // on an empty string instead of throwing.
            EXPECT_EQ(id.substr(id.find('@') + 1), c.domain + ">");
            ids.insert(id);
            EXPECT_EQ(Count(text.Std(), "Message-ID:"), 1u);
        }
        EXPECT_EQ(ids.size(), 200u);
    }
    // Made in the same microsecond or not, by one caller or by threads at once, each
    // with its own generator: the random part keeps them apart.
    constexpr int kThreads = 8, kEach = 5000;
    // Sized before the threads start and not resized afterwards. Each thread appends only to its
    // own element, so no lock is needed.
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i)
                made[t].push_back(tessaline::mime::NewMessageId("a@x.test"));
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> many;
    for (const auto& ids : made)
        many.insert(ids.begin(), ids.end());
    // A set drops duplicates, so a size of 8 * 5000 = 40000 means that no two ids were equal.
    EXPECT_EQ(many.size(), std::size_t(kThreads * kEach));
}

TEST(MessageIdentity, DateOfTheMomentOnlyWhereTheHostSetNone)
{
    ScopedTestEnv env;
    PSendMail mail;
    mail.SetTo(PMBString("<a@x.test>"));
    mail.SetFrom(PMBString("me@here.test"));
    mail.SetBody(PMBString("Hello\r\n"));
    PMBString text;
    // The clock is read on both sides of the build. The field holds whole seconds, as these values
    // do, so the bounds below include equality.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(mail.BuildMessage(&text));
    const std::time_t after = std::time(nullptr);
    // Behind every other field, then the id; the host's view is unchanged.
    EXPECT_EQ(WithoutAddedFields(text.Std()), "To: <a@x.test>\r\nFrom: me@here.test\r\nContent-Type: Text/Plain\r\n"
                                              "Content-Transfer-Encoding: 7bit\r\nMIME-Version: 1.0\r\n\r\nHello\r\n");
    // UINT64_MAX is what a mail without a date returns: the date added to the text is not stored
    // in the mail.
    EXPECT_EQ(mail.Date(), UINT64_MAX);
    EXPECT_EQ(mail.DateString().Std(), "");
    tessaline::mime::DateTime sent;
    ASSERT_TRUE(sent.FromString(FieldOf(text.Std(), "Date")));
    EXPECT_GE(static_cast<std::time_t>(sent.AsCalendarTime()), before);
    EXPECT_LE(static_cast<std::time_t>(sent.AsCalendarTime()), after);

    const ReadMail read = ReadWithMailReaders(text.Std());
    EXPECT_EQ(read.defects, std::vector<std::string>());
    // GMime gives the id without its angle brackets, Python with them.
    EXPECT_EQ("<" + read.gmime.messageId + ">", FieldOf(text.Std(), "Message-ID"));
    EXPECT_EQ(read.python.messageId, FieldOf(text.Std(), "Message-ID"));
    EXPECT_FALSE(read.python.date.empty());

    // The host's own date stays where it was set, and is the only one.
    PSendMail dated;
    // The date is set before anything else, so its field has to be the first of the message.
    dated.SetDate(1700000000);
    dated.SetTo(PMBString("<a@x.test>"));
    dated.SetFrom(PMBString("me@here.test"));
    ASSERT_TRUE(dated.BuildMessage(&text));
    EXPECT_EQ(Count(text.Std(), "Date:"), 1u);
    EXPECT_EQ(text.Std().compare(0, 6, "Date: "), 0) << text.Std();
    EXPECT_EQ(dated.Date(), 1700000000u);
    EXPECT_EQ(WithoutAddedFields(text.Std(), false).find("Message-ID"), std::string::npos);
}
