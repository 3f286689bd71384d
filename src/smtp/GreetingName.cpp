#include "smtp/GreetingName.h"

#include "Util.h"

#include <cctype>

namespace tessaline {
namespace smtp {

namespace {

bool IsDomainName(const std::string& name)
{
    if (name.empty() || name.size() > 253)
        return false;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

// The name goes into a command line: only a well-formed domain name may, and a
// server that checks it wants a fully-qualified one.
std::string FullyQualifiedHostName()
{
    const std::string name = platform::LocalHostName();
    return IsDomainName(name) && name.find('.') != std::string::npos && name.back() != '.' ? name : std::string();
}

}  // namespace

std::string DefaultGreetingName(const std::string& localAddress)
{
    static const std::string fullName = FullyQualifiedHostName();
    if (!fullName.empty())
        return fullName;
    if (localAddress.find(':') != std::string::npos)
        return "[IPv6:" + localAddress + "]";
    return "[" + (localAddress.empty() ? std::string("127.0.0.1") : localAddress) + "]";
}

bool IsGreetingName(const std::string& name)
{
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        for (unsigned char c : name.substr(1, name.size() - 2))
            if (!(std::isalnum(c) || c == '.' || c == ':' || c == '-'))
                return false;
        return true;
    }
    return IsDomainName(name);
}

}  // namespace smtp
}  // namespace tessaline
