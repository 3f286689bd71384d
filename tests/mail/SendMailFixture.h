// Delivery tests against the scripted SMTP server: a fresh preference tree whose
// stored server is the scripted one, with a one-second time limit so that silence
// ends quickly.
#ifndef TESSALINE_TEST_SENDMAILFIXTURE_H
#define TESSALINE_TEST_SENDMAILFIXTURE_H

#include "NMailServer.h"
#include "NPrefSection.h"
#include "PSendMail.h"
#include "ScriptedSmtpServer.h"
#include "StoredServer.h"
#include "TestEnv.h"
#include "smtp/GreetingName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline {
namespace test {

using Step = ScriptedSmtpServer::Step;
using Commands = std::vector<std::string>;

// The scripted server answers at once or never: one second tells silence apart.
constexpr unsigned long kScriptedTimeout = 1;

inline std::string Helo()
{
    return "HELO " + smtp::DefaultGreetingName("127.0.0.1");
}

// The message text without the fields that sending adds behind all others (a Date
// where the host set none, then a Message-ID); a test failure where they are not
// there. The rest is compared as it always was.
inline std::string WithoutAddedFields(const std::string& text, bool dateAdded = true)
{
    const std::size_t end = text.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    std::size_t from = text.rfind("\r\nMessage-ID: <", end);
    EXPECT_NE(from, std::string::npos) << text;
    if (end == std::string::npos || from == std::string::npos)
        return text;
    if (dateAdded) {
        const std::size_t date = text.rfind("\r\nDate: ", from);
        EXPECT_TRUE(date != std::string::npos && text.find("\r\n", date + 2) == from) << text;
        if (date != std::string::npos)
            from = date;
    }
    return text.substr(0, from) + text.substr(end);
}

class ScriptedDelivery : public ::testing::Test {
protected:
    void SetUp() override { StoreServer(itsServer.Port(), kScriptedTimeout); }

    // Sends through a list read from the tree, as a host would.
    bool Send(PSendMail& mail)
    {
        NMailServer list;
        return mail.SendMail(&list);
    }

    ScopedTestEnv itsEnv;
    ScriptedSmtpServer itsServer{std::chrono::seconds(20)};
};

}  // namespace test
}  // namespace tessaline

#endif
