// Helpers of the C interface's tests: handles that free themselves, and the
// stored server set up through the C interface, as a C host does it.
#ifndef TESSALINE_TEST_CAPISUPPORT_H
#define TESSALINE_TEST_CAPISUPPORT_H

#include "tessaline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tessaline {
namespace test {

struct MailFree {
    void operator()(tessaline_mail* m) const { tessaline_mail_free(m); }
};
struct ServersFree {
    void operator()(tessaline_servers* s) const { tessaline_servers_free(s); }
};
struct SettingsFree {
    void operator()(tessaline_settings* s) const { tessaline_settings_free(s); }
};
using Mail = std::unique_ptr<tessaline_mail, MailFree>;
using Servers = std::unique_ptr<tessaline_servers, ServersFree>;
using Settings = std::unique_ptr<tessaline_settings, SettingsFree>;

inline Mail NewMail(tessaline_mail_kind kind)
{
    tessaline_mail* m = nullptr;
    EXPECT_EQ(tessaline_mail_new(kind, &m), TESSALINE_OK) << tessaline_last_error(nullptr);
    return Mail(m);
}

inline Servers NewServers()
{
    tessaline_servers* s = nullptr;
    EXPECT_EQ(tessaline_servers_new(&s), TESSALINE_OK) << tessaline_last_error(nullptr);
    return Servers(s);
}

inline Settings NewSettings()
{
    tessaline_settings* s = nullptr;
    EXPECT_EQ(tessaline_settings_new(&s), TESSALINE_OK) << tessaline_last_error(nullptr);
    return Settings(s);
}

// 127.0.0.1:port stored as the one server, with a time limit of timeoutSeconds
// and the security word and user given; then a list that reads it.
inline Servers StoredServers(unsigned port, unsigned timeoutSeconds = 1, const char* security = "",
                             const char* user = "")
{
    Servers writer = NewServers();
    EXPECT_EQ(tessaline_servers_set(writer.get(), "127.0.0.1", port, 1.0, security, user, ""), TESSALINE_OK)
        << tessaline_last_error(writer.get());
    Settings settings = NewSettings();
    EXPECT_EQ(tessaline_settings_set_number(settings.get(), "Mail SMTP server", "SMTP timeout", timeoutSeconds),
              TESSALINE_OK);
    return NewServers();
}

// A plain mail from me@here.test to to, ready to send.
inline Mail PlainMail(const char* to = "<a@x.test>")
{
    Mail m = NewMail(TESSALINE_MAIL_PLAIN);
    tessaline_mail_set_to(m.get(), to);
    tessaline_mail_set_from(m.get(), "Me <me@here.test>");
    tessaline_mail_set_subject(m.get(), "Hi");
    tessaline_mail_set_body(m.get(), "Hello");
    return m;
}

}  // namespace test
}  // namespace tessaline

#endif
