// The table of a server record's settings (SMTPServerSettings.h), with the check of
// each value that has one. The checks are the parsers the connection itself uses, so
// that nothing is stored that a delivery would then refuse.
#include "SMTPServerSettings.h"

#include "Util.h"
#include "config/Sections.h"
#include "net/Proxy.h"
#include "smtp/Connection.h"
#include "servers/ServerSettings.h"
#include "smtp/GreetingName.h"

#include <Poco/String.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

// The checks return "" for a good value, or else the end of a sentence that the caller can put
// after the setting's name. The null argument asks for the test alone, without a result.
std::string CheckSecurity(const std::string& value)
{
    if (tessaline::smtp::ParseSecurity(value, nullptr))
        return std::string();
    return "must be none, starttls or tls, not '" + value + "'";
}

std::string CheckClientName(const std::string& value)
{
    if (tessaline::smtp::IsGreetingName(value))
        return std::string();
    return "must be a domain name or an address literal like [192.0.2.1], not '" + value + "'";
}

// The proxy's password is never stored: a URL with one is refused, not cut.
std::string CheckProxy(const std::string& value)
{
    tessaline::net::Proxy proxy;
    std::string why;
    if (!tessaline::net::ParseProxy(value, &proxy, &why))
        return "cannot be used: " + why;
    // Noted before the wipe, since the password cannot be tested afterwards.
    const bool password = !proxy.password.empty();
    tessaline::platform::Wipe(proxy.password);
    if (password)
        return "holds a password, which is never stored (the host gives it for each run)";
    return std::string();
}

// An endpoint of the provider's: the token and the code travel to it.
std::string CheckHttps(const std::string& value)
{
    if (value.size() >= 8 && Poco::icompare(value.substr(0, 8), "https://") == 0)
        return std::string();
    return "must be an https:// address, not '" + value + "'";
}

using S = SMTPServerSetting;

// Turns digits into a number at compile time for the assertion below: "30" goes from 0 to 3 to 30.
// It expects digits only.
constexpr unsigned long Decimal(const char* digits, unsigned long sum = 0)
{
    return *digits == '\0' ? sum : Decimal(digits + 1, sum * 10 + static_cast<unsigned long>(*digits - '0'));
}

constexpr const char* kDefaultTimeout = "30";
// The table needs the default as text and the record needs it as a number; the build stops if the
// two differ.
static_assert(Decimal(kDefaultTimeout) == SMTPServer::kDefaultTimeout, "one default time limit");

// The last two columns say where a record keeps the value: a text member, a number member, or its
// map by name when both are null. A null check accepts any text. The entry names are the lookup
// keys, so renaming one cuts it off from values already stored.
const SMTPServerSetting kSettings[] = {
    {"SMTP timeout", S::kNumber, kDefaultTimeout, false, nullptr, nullptr, nullptr, nullptr, nullptr, &SMTPServer::itsTimeout},
    {"SMTP security", S::kText, "", false, "security", "security", "not set", &CheckSecurity, &SMTPServer::itsSecurity,
     nullptr},
    {"SMTP user", S::kText, "", false, "user", "user", nullptr, nullptr, &SMTPServer::itsUser, nullptr},
    {"SMTP CA file", S::kPath, "", false, "ca-file", "CA file", nullptr, nullptr, &SMTPServer::itsCAFile, nullptr},
    {"SMTP client name", S::kText, "", false, nullptr, nullptr, nullptr, &CheckClientName, &SMTPServer::itsClientName,
     nullptr},
    {"Proxy", S::kText, "", false, "proxy", "proxy", nullptr, &CheckProxy, &SMTPServer::itsProxy, nullptr},
    {"OAuth authorization URL", S::kText, "", false, "oauth-authorization-url", nullptr, nullptr, &CheckHttps, nullptr,
     nullptr},
    {"OAuth token URL", S::kText, "", false, "oauth-token-url", nullptr, nullptr, &CheckHttps, nullptr, nullptr},
    {"OAuth device authorization URL", S::kText, "", false, "oauth-device-url", nullptr, nullptr, &CheckHttps, nullptr,
     nullptr},
    {"OAuth client ID", S::kText, "", false, "oauth-client-id", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"OAuth scope", S::kText, "", false, "oauth-scope", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Maximum mail size (KB)", S::kNumber, "", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// count may be null. The table is static, so the pointer stays valid and must not be freed.
const SMTPServerSetting* SMTPServerSettings(unsigned long* count)
{
    if (count)
        *count = static_cast<unsigned long>(std::size(kSettings));
    return kSettings;
}

// The match is exact, including case; null means that the table has no such entry.
const SMTPServerSetting* FindSMTPServerSetting(const PMBString& entry)
{
    for (const SMTPServerSetting& s : kSettings)
        if (entry.Std() == s.entry)
            return &s;
    return nullptr;
}

std::string SMTPServerSettingProblem(const SMTPServerSetting& setting, const PMBString& value)
{
    const std::string& text = value.Std();
    // Empty means unset and is accepted before any check runs, so the checks never see an empty
    // value from here.
    if (text.empty())
        return std::string();
    unsigned long number = 0;
    if (setting.type == SMTPServerSetting::kNumber && !tessaline::servers::ParseSettingNumber(text, &number))
        return "must be a whole number, not '" + text + "'";
    return setting.check ? setting.check(text) : std::string();
}

namespace tessaline {
namespace servers {

bool ParseSettingNumber(const std::string& text, unsigned long* value)
{
    // Empty is a valid 0, which callers treat as unset.
    if (text.empty()) {
        *value = 0;
        return true;
    }
    // 20 digits are enough for the largest 64-bit value, 18446744073709551615. The digit test
    // matters because strtoull would skip leading spaces and accept "-1", wrapping it to a huge
    // number.
    if (text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoull sets errno on overflow but does not reset it on success, so an older error would
    // look like a new one.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    // The comparison counts where unsigned long has 32 bits: 4294967296 parses without an error
    // there but does not fit.
    if (errno != 0 || parsed > ULONG_MAX)
        return false;
    *value = static_cast<unsigned long>(parsed);
    return true;
}

}  // namespace servers
}  // namespace tessaline

const char* SMTPServerSettingsSection()
{
    // Static, so the returned pointer outlives the call; the path is built once, on first use.
    static const std::string path =
        std::string(tessaline::config::kLibrarySection) + "/" + tessaline::config::kServerSection;
    return path.c_str();
}
