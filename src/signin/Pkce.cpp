#include "signin/Pkce.h"

#include <Poco/Base64Encoder.h>
#include <Poco/RandomStream.h>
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
    // /dev/urandom, or the system's cryptographic generator on Windows.
    Poco::RandomInputStream random;
    std::vector<unsigned char> bytes(count);
    random.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (static_cast<std::size_t>(random.gcount()) != count)
        throw std::runtime_error("the system gave no random bytes");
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
