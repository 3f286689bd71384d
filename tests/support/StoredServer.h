// The test server stored as the one SMTP server of the preference tree, through
// NMailServer::SetServer as a host stores it, and read back.
//
// For test programs that link the mail classes (header only: the support library
// itself does not). A write or a read-back that fails fails the calling test.
#ifndef TESSALINE_TEST_STOREDSERVER_H
#define TESSALINE_TEST_STOREDSERVER_H

#include "NMailServer.h"
#include "PMBString.h"
#include "config/Sections.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaline {
namespace test {

// 127.0.0.1:port with priority 1. timeoutSeconds 0 stores no time limit (the
// record's 30 s apply); security, user and caFile as SetServer takes them ("" for
// none).
inline void StoreServer(unsigned long port, unsigned long timeoutSeconds = 0, const std::string& security = "",
                        const std::string& user = "", const std::string& caFile = "")
{
    ASSERT_TRUE(NMailServer().SetServer(PMBString("127.0.0.1"), port, 1.0f, 0, PMBString(security),
                                        PMBString(user), PMBString(caFile)));
    if (timeoutSeconds != 0)
        config::ServerSection().SetIntegerEntry(PMBString("SMTP timeout"), &timeoutSeconds);
    NMailServer check;
    ASSERT_EQ(check.GetAddress().Std(), "127.0.0.1");
    ASSERT_EQ(check.GetPort(), port);
}

}  // namespace test
}  // namespace tessaline

#endif
