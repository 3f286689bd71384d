#include "PhotoTestSupport.h"
#include "Util.h"
#include "photo/ContentId.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

using namespace phototest;
using tessaline::photo::MakeContentId;

TEST(ContentIdForm, DigitsShiftedThreadDigitsAndHostCut)
{
    const std::string host70(70, 'h');
    struct Case {
        std::uint32_t time;
        unsigned index;
        unsigned long thread;
        std::string host;
        std::string expected;
    } cases[] = {
        {0x0123ABCF, 0, 42, "vm.example", "<0123ABCF.00042@vm.example>"},
        // Every digit moves by the index, modulo 16: F with 3 becomes 2.
        {0x0123ABCF, 3, 42, "vm.example", "<3456DEF2.00042@vm.example>"},
        {0xFFFFFFFF, 1, 42, "vm.example", "<00000000.00042@vm.example>"},
        // The five lowest decimal digits of the thread id, leading zeros kept.
        {0, 0, 1234567, "vm", "<00000000.34567@vm>"},
        {0, 2, 0, "vm", "<22222222.00000@vm>"},
        {0, 0, 100007, "vm", "<00000000.00007@vm>"},
        // A long host name is cut to 62 characters: the longest id is 79.
        {0x10, 0, 5, host70, "<00000010.00005@" + host70.substr(0, 62) + ">"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(MakeContentId(c.time, c.index, c.thread, c.host), c.expected);
    }
    EXPECT_EQ(MakeContentId(0, 0, 99999, host70).size(), 79u);
}

TEST(ContentIdForm, TheObjectsFourIdsFromClockThreadAndHost)
{
    PhotoEnv env;
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    PhotoProbe mail;
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));

    const unsigned long thread = tessaline::platform::CurrentThreadId();
    const std::string host = tessaline::platform::LocalHostName();
    const std::string ids[] = {mail.ImageId(), mail.BkgTexId(), mail.BkgImgId(), mail.IconId()};
    bool matched = false;
    for (std::uint32_t t = before; t <= after && !matched; ++t) {
        matched = true;
        for (unsigned k = 0; k < 4; ++k)
            matched = matched && ids[k] == MakeContentId(t, k, thread, host);
    }
    EXPECT_TRUE(matched) << ids[0] << " " << ids[1] << " " << ids[2] << " " << ids[3];

    // Shifted by the index, the four differ in each of their eight time digits.
    for (unsigned a = 0; a < 4; ++a)
        for (unsigned b = a + 1; b < 4; ++b)
            for (std::size_t d = 1; d <= 8; ++d)
                EXPECT_NE(ids[a][d], ids[b][d]) << ids[a] << " " << ids[b];

    // The holder knows its parts.
    const tessaline::mime::MsgId& photo = *mail.ImageHolder();
    EXPECT_EQ("<" + photo.LocalPart() + "@" + photo.Domain() + ">", photo.AsString());
    EXPECT_EQ(photo.Domain(), host.substr(0, 62));
}
