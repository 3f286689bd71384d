#include "signin/Pkce.h"

#include "PlatformSystem.h"

#include <Poco/Base64Encoder.h>
#include <Poco/SHA2Engine.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace tessaline {
namespace signin {

namespace {

std::string Base64Url(const unsigned char* data, std::size_t size)
{
    std::ostringstream out;
    {
        Poco::Base64Encoder encoder(out, Poco::BASE64_URL_ENCODING | Poco::BASE64_NO_PADDING);
        encoder.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        encoder.close();
    }
    return out.str();
}

}  // namespace

std::string RandomText(std::size_t count)
{
    // The system's cryptographic generator, never a stand-in: Poco's random stream
    // quietly falls back to a generator seeded from the clock when /dev/urandom
    // cannot be opened, and a guessable verifier or state defeats the sign-in's checks.
    std::vector<unsigned char> bytes(count);
    if (!platform::SecureRandomBytes(bytes.data(), bytes.size()))
        throw std::runtime_error("the system's random generator gives no bytes for the sign-in");
    return Base64Url(bytes.data(), bytes.size());
}

std::string S256Challenge(const std::string& verifier)
{
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    sha.update(verifier);
    const Poco::DigestEngine::Digest& digest = sha.digest();
    return Base64Url(digest.data(), digest.size());
}

}  // namespace signin
}  // namespace tessaline
