// The keychain on Linux: the Secret Service (org.freedesktop.secrets) through
// libsecret's simple password functions. libsecret brings GLib, GIO and a D-Bus
// connection with it; a process that keeps no secret should not pay for them and a
// machine without libsecret must still run, so the library is opened at the first
// call (as HeifLibrary does for libheif) and only its header is used at build time.
#include "Keychain.h"

#include "SharedLibrary.h"

#include <libsecret/secret.h>

#include <cstring>

namespace tessaline {
namespace platform {

const char* const kSecretServiceLibrary = "libsecret-1.so.0";

namespace {

// X(name): every function used, libsecret's and the GLib ones it is used with
// (found through libsecret's handle, which reaches the libraries it depends on).
#define TESSALINE_SECRET_FUNCTIONS(X) \
    X(secret_password_storev_sync)    \
    X(secret_password_lookupv_sync)   \
    X(secret_password_clearv_sync)    \
    X(secret_password_free)           \
    X(g_hash_table_new)               \
    X(g_hash_table_insert)            \
    X(g_hash_table_unref)             \
    X(g_str_hash)                     \
    X(g_str_equal)                    \
    X(g_error_free)

struct Functions {
#define TESSALINE_SECRET_SLOT(name) decltype(&::name) name = nullptr;
    TESSALINE_SECRET_FUNCTIONS(TESSALINE_SECRET_SLOT)
#undef TESSALINE_SECRET_SLOT
};

const char* const kRefusal = "the system keychain (the Secret Service) cannot be used";

bool Resolve(const std::string& file, Functions& into, std::string& why)
{
    std::string reason;
    void* library = OpenSharedLibrary(file, reason);
    if (!library) {
        why = std::string(kRefusal) + ": libsecret (" + file + ") cannot be loaded here: " + reason;
        return false;
    }
    Functions found;
#define TESSALINE_SECRET_FIND(name)                                                          \
    found.name = reinterpret_cast<decltype(found.name)>(SharedLibrarySymbol(library, #name)); \
    if (!found.name) {                                                                       \
        why = std::string(kRefusal) + ": the libsecret installed here has no " #name;       \
        return false;                                                                        \
    }
    TESSALINE_SECRET_FUNCTIONS(TESSALINE_SECRET_FIND)
#undef TESSALINE_SECRET_FIND
    into = found;
    return true;
}

const LoadedLibrary<Functions>& Library()
{
    return LoadOnce<Functions>(
        [](Functions& functions, std::string& why) { return Resolve(kSecretServiceLibrary, functions, why); },
        "the system keychain (the Secret Service) cannot be used: libsecret could not be loaded");
}

// The attributes every item of ours carries; the schema name keeps them apart
// from other programs' items with the same attribute names.
const SecretSchema& Schema()
{
    static const SecretSchema schema = [] {
        SecretSchema s;
        std::memset(&s, 0, sizeof s);
        s.name = "org.tessaline.Login";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER};
        s.attributes[2] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[3] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// The attribute table of a key; the strings stay the key's and this object's.
class Attributes {
public:
    Attributes(const Functions& f, const KeychainKey& key) : itsF(f), itsPort(std::to_string(key.port))
    {
        itsTable = f.g_hash_table_new(f.g_str_hash, f.g_str_equal);
        Put("server", key.server.c_str());
        Put("port", itsPort.c_str());
        Put("user", key.user.c_str());
        Put("kind", key.kind.c_str());
    }
    ~Attributes() { itsF.g_hash_table_unref(itsTable); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* Table() const { return itsTable; }

private:
    void Put(const char* name, const char* value)
    {
        itsF.g_hash_table_insert(itsTable, const_cast<char*>(name), const_cast<char*>(value));
    }
    const Functions& itsF;
    std::string itsPort;
    GHashTable* itsTable = nullptr;
};

// Takes the error's message into why and frees it.
void Explain(const Functions& f, GError* error, const char* fallback, std::string& why)
{
    why = std::string(kRefusal) + ": " + (error && error->message ? error->message : fallback);
    if (error)
        f.g_error_free(error);
}

template <typename Action>
bool Guarded(std::string& why, Action&& action)
{
    try {
        const LoadedLibrary<Functions>& loaded = Library();
        if (!loaded.present) {
            why = loaded.why;
            return false;
        }
        return action(loaded.functions);
    } catch (const std::exception& e) {
        why = std::string(kRefusal) + ": " + e.what();
    } catch (...) {
        why = kRefusal;
    }
    return false;
}

}  // namespace

bool KeychainStore(const KeychainKey& key, const std::string& label, const std::string& secret, std::string& why)
{
    return Guarded(why, [&](const Functions& f) {
        Attributes attributes(f, key);
        GError* error = nullptr;
        if (f.secret_password_storev_sync(&Schema(), attributes.Table(), nullptr, label.c_str(), secret.c_str(),
                                          nullptr, &error))
            return true;
        Explain(f, error, "it did not store the secret", why);
        return false;
    });
}

bool KeychainFind(const KeychainKey& key, std::string* secret, bool* found, std::string& why)
{
    *found = false;
    return Guarded(why, [&](const Functions& f) {
        Attributes attributes(f, key);
        GError* error = nullptr;
        gchar* stored = f.secret_password_lookupv_sync(&Schema(), attributes.Table(), nullptr, &error);
        if (error) {
            if (stored)
                f.secret_password_free(stored);
            Explain(f, error, "", why);
            return false;
        }
        if (stored) {
            secret->assign(stored);
            *found = true;
            f.secret_password_free(stored);   // wipes it first
        }
        return true;
    });
}

bool KeychainRemove(const KeychainKey& key, bool* removed, std::string& why)
{
    *removed = false;
    return Guarded(why, [&](const Functions& f) {
        Attributes attributes(f, key);
        GError* error = nullptr;
        *removed = f.secret_password_clearv_sync(&Schema(), attributes.Table(), nullptr, &error) != FALSE;
        if (error) {
            Explain(f, error, "", why);
            return false;
        }
        return true;
    });
}

bool SecretServiceUsable(const std::string& file, std::string& why)
{
    try {
        Functions unused;
        return Resolve(file, unused, why);
    } catch (...) {
        why = std::string(kRefusal) + ": libsecret could not be loaded";
        return false;
    }
}

}  // namespace platform
}  // namespace tessaline
