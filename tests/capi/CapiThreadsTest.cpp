// The C interface from several threads at once: each thread its own handles, the
// library's shared state guarded inside, the reason without a handle per thread.
#include "CHost.h"
#include "CapiSupport.h"
#include "RealSmtpPeer.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tessaline {
namespace test {
namespace {

const std::string kPhoto = std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg";

TEST(CapiThreads, EveryThreadsPhotoMailsArriveAndTheOutboxEndsEmpty)
{
    ScopedTestEnv env(true);
    AiosmtpdPeer peer;
    StoredServers(peer.Port(), 30);
    Settings settings = NewSettings();
    const std::string outbox = tessaline_settings_text(settings.get(), TESSALINE_SETTING_OUTBOX, 0);

    constexpr int kThreads = 4, kMails = 3;
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Servers servers = NewServers();
            for (int i = 0; i < kMails; ++i) {
                const std::string to = "t" + std::to_string(t) + "-" + std::to_string(i) + "@example.org";
                if (c_host_photo_mail(kPhoto.c_str(), to.c_str(), servers.get(), nullptr) != TESSALINE_OK)
                    failures[t] += to + ": " + tessaline_last_error(nullptr) + "\n";
            }
            // A failure without a handle is this thread's to read, whatever the others do.
            const std::string mine = "the mail kind " + std::to_string(100 + t);
            tessaline_mail* none = nullptr;
            tessaline_mail_new(static_cast<tessaline_mail_kind>(100 + t), &none);
            std::this_thread::yield();
            if (std::string(tessaline_last_error(nullptr)).find(mine) != 0)
                failures[t] += std::string("another thread's reason: ") + tessaline_last_error(nullptr) + "\n";
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& failure : failures)
        EXPECT_EQ(failure, "");

    std::set<std::string> recipients;
    for (const ReceivedMail& mail : peer.Received()) {
        ASSERT_EQ(mail.recipients.size(), 1u);
        recipients.insert(mail.recipients[0]);
        EXPECT_NE(mail.data.find("Greetings from C"), std::string::npos);
    }
    EXPECT_EQ(recipients.size(), std::size_t(kThreads * kMails));
    // Every mail handle freed: the last one took the working files with it.
    EXPECT_TRUE(std::filesystem::is_empty(outbox)) << outbox;
}

}  // namespace
}  // namespace test
}  // namespace tessaline
