// A preference store that cannot be read, as a host meets it: damaged, or held
// locked by another program. Every exported class that reads it fails the
// operations that need it with the reason, naming the file; nothing is thrown into
// the host (a host built like the README's once ended in std::terminate).
#include "NMailServer.h"
#include "PParamEncryption.h"
#include "PSendMailHTML.h"
#include "PhotoTestSupport.h"
#include "StoredServer.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace phototest;
using tessaline::test::StoreServer;

namespace {

const std::string kSamplePhoto = std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg";

// Another connection holding the store locked for writing while it lives.
class OtherWriter {
public:
    explicit OtherWriter(const std::string& file)
    {
        EXPECT_EQ(sqlite3_open(file.c_str(), &itsDb), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(itsDb, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~OtherWriter()
    {
        sqlite3_exec(itsDb, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(itsDb);
    }

private:
    sqlite3* itsDb = nullptr;
};

void Address(PSendMail& mail)
{
    mail.SetTo("anna@example.test");
    mail.SetFrom("ben@example.test");
}

// Each operation of an exported class that needs the store: the reason it gave for
// failing, or "succeeded" when it did not fail.
struct Operation {
    const char* name;
    std::function<std::string()> run;
};

// Called as Reason(ok, [&] { return why; }), so that the reason is read after the
// operation (function arguments have no order of evaluation).
template <class Why>
std::string Reason(bool ok, Why why)
{
    return ok ? std::string("succeeded") : why().Std();
}

std::vector<Operation> Operations()
{
    return {
        {"PSendMail::BuildMessage",
         [] {
             PSendMail mail;
             Address(mail);
             mail.SetBody("hello");
             PMBString text;
             return Reason(mail.BuildMessage(&text), [&] { return mail.LastError(); });
         }},
        {"PSendMailHTML::SetHTMLTemplateId",
         [] {
             PSendMailHTML mail;
             return Reason(mail.SetHTMLTemplateId(1, true), [&] { return mail.LastError(); });
         }},
        {"PSendMailHTML::BuildMessage",
         [] {
             PSendMailHTML mail;
             mail.SetBody("hello");
             Address(mail);
             PMBString text;
             return Reason(mail.BuildMessage(&text), [&] { return mail.LastError(); });
         }},
        {"PSendTessaline::SetHTMLTemplateId",
         [] {
             PSendTessaline mail;
             return Reason(mail.SetHTMLTemplateId(1, true), [&] { return mail.LastError(); });
         }},
        {"PSendTessaline::InsertPhoto",
         [] {
             PSendTessaline mail;
             return Reason(mail.InsertPhoto(PMBString(kSamplePhoto)), [&] { return mail.LastError(); });
         }},
        {"NMailServer::FindServer",
         [] {
             NMailServer servers;
             if (servers.Count() != 0)
                 return std::string("a record was read");
             return Reason(servers.FindServer(), [&] { return servers.LastError(); });
         }},
        {"PSendMail::SendMail",
         [] {
             PSendMail mail;
             Address(mail);
             NMailServer servers;
             return Reason(mail.SendMail(&servers), [&] { return mail.LastError(); });
         }},
        {"NTessalineConfig::GetOutboxDirectory",
         [] {
             const PMBString outbox = NTessalineConfig::GetOutboxDirectory();
             return Reason(!outbox.IsEmpty(), [&] { return NTessalineConfig::LastError(); });
         }},
        {"NTessalineConfig::GetPlaceHolderHeight",
         [] {
             const long height = NTessalineConfig::GetPlaceHolderHeight();
             return Reason(height != 0, [&] { return NTessalineConfig::LastError(); });
         }},
        {"PParamEncryption::Encrypt",
         [] {
             const PMBString text = PParamEncryption::Encrypt("secret", 1);
             return Reason(!text.IsEmpty(), [&] { return PParamEncryption::LastError(); });
         }},
    };
}

}  // namespace

TEST(StoreFailure, EveryClassFailsWithTheReasonAndThrowsNothing)
{
    PhotoEnv env(true);
    const std::string file = env.Env().PrefsFile();
    StoreServer(2525);
    const long countBefore = PSendMailInspector::Count();
    const std::vector<Operation> operations = Operations();

    struct Store {
        const char* name;
        std::function<void()> spoil;
        std::string reason;   // after "cannot read the preference store FILE: "
    };
    std::unique_ptr<OtherWriter> writer;
    const Store stores[] = {
        {"locked by another connection", [&] { writer = std::make_unique<OtherWriter>(file); },
         "database is locked"},
        {"damaged", [&] { writer.reset(); WriteFile(file, std::string(4096, 'x')); }, "file is not a database"},
    };
    for (const Store& store : stores) {
        SCOPED_TRACE(store.name);
        store.spoil();
        for (const Operation& operation : operations) {
            SCOPED_TRACE(operation.name);
            NTessalineConfig::ForceUpdate();   // nothing cached: each reads the store
            std::string reason;
            try {
                reason = operation.run();
            } catch (...) {
                ADD_FAILURE() << "an exception reached the host";
                continue;
            }
            EXPECT_NE(reason.find("cannot read the preference store " + file + ": " + store.reason),
                      std::string::npos)
                << reason;
        }
    }
    // The writers fail as plainly, with the store's own words.
    NMailServer servers;
    EXPECT_FALSE(servers.SetServer("127.0.0.1", 25, 1.0f, 0));
    EXPECT_NE(servers.LastError().Std().find("file is not a database"), std::string::npos) << servers.LastError().Std();
    servers.CleanServers();
    EXPECT_NE(servers.LastError().Std().find("file is not a database"), std::string::npos) << servers.LastError().Std();

    // Each message object counted as a user; balanced, the library is where it was.
    while (PSendMailInspector::Count() > countBefore)
        PSendMail::TessalineUnInitialize();
    EXPECT_EQ(PSendMailInspector::FileCount(), 0u);
}

// A store that comes back (the other program lets go) serves the next objects at once.
TEST(StoreFailure, AStoreThatComesBackServesTheNextObjects)
{
    PhotoEnv env(true);
    StoreServer(2525);
    const long countBefore = PSendMailInspector::Count();
    {
        OtherWriter writer(env.Env().PrefsFile());
        NTessalineConfig::ForceUpdate();
        PSendTessaline mail;
        EXPECT_FALSE(mail.SetHTMLTemplateId(1, true));
        NMailServer servers;
        EXPECT_EQ(servers.Count(), 0u);
    }
    PSendTessaline mail;
    EXPECT_TRUE(mail.SetHTMLTemplateId(1, true)) << mail.LastError().Std();
    EXPECT_TRUE(mail.InsertPhoto(PMBString(kSamplePhoto))) << mail.LastError().Std();
    NMailServer servers;
    EXPECT_EQ(servers.GetPort(), 2525u);
    EXPECT_TRUE(servers.LastError().IsEmpty());
    PSendMail::TessalineUnInitialize();
    PSendMail::TessalineUnInitialize();
    EXPECT_EQ(PSendMailInspector::Count(), countBefore);
}
