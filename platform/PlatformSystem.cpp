#include "PlatformSystem.h"

#include "Util.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <ntsecapi.h>
#else
#include <netdb.h>
#include <sys/random.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace tessaline {
namespace platform {

#ifdef _WIN32
namespace {
// Winsock counts its users; each call that needs it holds it for its own length.
struct WinsockUse {
    WinsockUse() { ok = WSAStartup(MAKEWORD(2, 2), &data) == 0; }
    ~WinsockUse() { if (ok) WSACleanup(); }
    WSADATA data;
    bool ok = false;
};
}  // namespace
#endif

std::string HostName()
{
#ifdef _WIN32
    WinsockUse winsock;
    if (!winsock.ok)
        return std::string();
#endif
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

std::string CanonicalName(const std::string& name)
{
    if (name.empty())
        return std::string();
#ifdef _WIN32
    WinsockUse winsock;
    if (!winsock.ok)
        return std::string();
#endif
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string canonical;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found) {
        if (found->ai_canonname)
            canonical = found->ai_canonname;
        freeaddrinfo(found);
    }
    return canonical;
}

std::string NodeName()
{
#ifdef _WIN32
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
#else
    utsname system{};
    return uname(&system) == 0 ? std::string(system.nodename) : std::string();
#endif
}

int LocalZoneOffsetMinutes(std::time_t t)
{
    std::tm local{};
#ifdef _WIN32
    // No tm_gmtoff, and _mkgmtime refuses a wall-clock time before 1970 (the epoch
    // itself, west of Greenwich): the offset is the difference of the local and the
    // UTC calendar times, which lie at most a day apart.
    std::tm utc{};
    if (localtime_s(&local, &t) != 0 || gmtime_s(&utc, &t) != 0)
        return 0;
    const int days = local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1)
                                                  : local.tm_yday - utc.tm_yday;
    return days * 24 * 60 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
#else
    localtime_r(&t, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
#endif
}

unsigned long CurrentThreadId()   // declared in Util.h, beside the host name it goes with
{
#ifdef _WIN32
    return static_cast<unsigned long>(GetCurrentThreadId());
#else
    return static_cast<unsigned long>(syscall(SYS_gettid));
#endif
}

bool SetEnvironment(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    // getenv reads the C runtime's copy, child processes the system's; both change.
    // Windows has no empty variables: an empty value removes the variable.
    return _putenv_s(name.c_str(), value.c_str()) == 0 &&
           SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
#else
    return setenv(name.c_str(), value.c_str(), 1) == 0;
#endif
}

bool UnsetEnvironment(const std::string& name)
{
#ifdef _WIN32
    return SetEnvironment(name, std::string());
#else
    return unsetenv(name.c_str()) == 0;
#endif
}

std::string MakePrivateDirectory(const std::string& prefix)
{
#ifdef _WIN32
    // The user's temporary directory is private to the user already; the name only
    // has to be new, which CreateDirectory tells by failing on an existing one.
    static std::atomic<unsigned long> counter{0};   // callers on several threads
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string dir = prefix + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount64() % 1000000) + "-" + std::to_string(++counter);
        if (CreateDirectoryA(dir.c_str(), nullptr))
            return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::string();
    }
    return std::string();
#else
    std::string pattern = prefix + "XXXXXX";
    return mkdtemp(&pattern[0]) ? pattern : std::string();
#endif
}

std::vector<std::string> SystemTrustedCertificates()
{
    std::vector<std::string> certificates;
#ifdef _WIN32
    // The machine's and the user's root stores, as the system's own TLS trusts them.
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return certificates;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr)
        if (cert->dwCertEncodingType & X509_ASN_ENCODING)
            certificates.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
    CertCloseStore(store, 0);
#endif
    return certificates;
}

void BoundUnacknowledged(long long socket, std::size_t bytes)
{
#ifdef _WIN32
    const int size = static_cast<int>(bytes);
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
#else
    // Linux tells (UnacknowledgedBytes): its own tuning of the buffer stays.
    (void)socket;
    (void)bytes;
#endif
}

bool UnacknowledgedBytes(long long socket, std::size_t* bytes)
{
#ifdef SIOCOUTQ
    // For TCP, Linux counts what is sent and not acknowledged as well as what is
    // not sent yet.
    int queued = 0;
    if (ioctl(static_cast<int>(socket), SIOCOUTQ, &queued) != 0 || queued < 0)
        return false;
    *bytes = static_cast<std::size_t>(queued);
    return true;
#else
    (void)socket;
    (void)bytes;
    return false;
#endif
}

bool TimedOutReceiveSaysTryAgain()
{
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

bool SecureRandomBytes(unsigned char* out, std::size_t size)
{
#ifdef _WIN32
    while (size > 0) {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 20));
        if (!RtlGenRandom(out, n))
            return false;
        out += n;
        size -= n;
    }
    return true;
#else
    while (size > 0) {
        const ssize_t n = getrandom(out, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
#endif
}

}  // namespace platform
}  // namespace tessaline
