// The keychain on Windows: the Credential Manager's generic credentials of the
// user, persisted on this machine (not roamed: a refresh token stays where it was
// granted). A credential's blob holds at most CRED_MAX_CREDENTIAL_BLOB_SIZE (2,560)
// bytes while an access token and a refresh token of a large provider together
// pass that, so a longer secret goes in parts: the first under the key's target
// name, each further one under the name and "#2", "#3", ...; every part but the
// last is full, so a reader stops at a short part or a missing one.
#include "Keychain.h"

#include <windows.h>
#include <wincred.h>

#include <vector>

namespace tessaline {
namespace platform {

namespace {

const char* const kRefusal = "the system keychain (the Credential Manager) cannot be used";

std::wstring Wide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::wstring Target(const KeychainKey& key, unsigned part)
{
    std::wstring target = Wide("Tessaline/" + key.kind + ":" + key.user + "@" + key.server + ":" +
                               std::to_string(key.port));
    if (part > 1)
        target += L"#" + std::to_wstring(part);
    return target;
}

std::string Failed(const char* what)
{
    return std::string(kRefusal) + ": " + what + " failed (error " + std::to_string(GetLastError()) + ")";
}

// Reads one part: true with its bytes appended, false when absent (*error false)
// or unreadable (*error true).
bool ReadPart(const std::wstring& target, std::string* secret, std::size_t* size, bool* error)
{
    PCREDENTIALW credential = nullptr;
    *error = false;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        *error = GetLastError() != ERROR_NOT_FOUND;
        return false;
    }
    *size = credential->CredentialBlobSize;
    secret->append(reinterpret_cast<const char*>(credential->CredentialBlob), *size);
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return true;
}

// Deletes the parts from part on; false on a failure other than "not there".
bool DeleteFrom(const KeychainKey& key, unsigned part, bool* removed)
{
    for (;; ++part) {
        if (!CredDeleteW(Target(key, part).c_str(), CRED_TYPE_GENERIC, 0))
            return GetLastError() == ERROR_NOT_FOUND;
        *removed = true;
    }
}

}  // namespace

bool KeychainStore(const KeychainKey& key, const std::string& label, const std::string& secret, std::string& why)
{
    try {
        const std::size_t most = CRED_MAX_CREDENTIAL_BLOB_SIZE;
        const std::wstring comment = Wide(label);
        const std::wstring user = Wide(key.user);
        unsigned part = 1;
        for (std::size_t at = 0; at == 0 || at < secret.size(); at += most, ++part) {
            const std::wstring target = Target(key, part);
            CREDENTIALW credential = {};
            credential.Type = CRED_TYPE_GENERIC;
            credential.TargetName = const_cast<LPWSTR>(target.c_str());
            credential.Comment = const_cast<LPWSTR>(comment.c_str());
            credential.UserName = const_cast<LPWSTR>(user.c_str());
            credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
            const std::size_t n = secret.size() - at < most ? secret.size() - at : most;
            credential.CredentialBlobSize = static_cast<DWORD>(n);
            credential.CredentialBlob =
                n ? reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data() + at)) : nullptr;
            if (!CredWriteW(&credential, 0)) {
                why = Failed("CredWriteW");
                return false;
            }
            if (secret.size() - at <= most)
                break;
        }
        // A longer secret stored before leaves parts that would be read on.
        bool unused = false;
        if (!DeleteFrom(key, part + 1, &unused)) {
            why = Failed("CredDeleteW");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        why = std::string(kRefusal) + ": " + e.what();
    }
    return false;
}

bool KeychainFind(const KeychainKey& key, std::string* secret, bool* found, std::string& why)
{
    *found = false;
    try {
        std::string whole;
        bool error = false;
        for (unsigned part = 1;; ++part) {
            std::size_t size = 0;
            if (!ReadPart(Target(key, part), &whole, &size, &error))
                break;
            *found = true;
            if (size < CRED_MAX_CREDENTIAL_BLOB_SIZE)
                break;
        }
        if (error) {
            SecureZeroMemory(&whole[0], whole.size());
            *found = false;
            why = Failed("CredReadW");
            return false;
        }
        secret->assign(whole);
        if (!whole.empty())
            SecureZeroMemory(&whole[0], whole.size());
        return true;
    } catch (const std::exception& e) {
        why = std::string(kRefusal) + ": " + e.what();
    }
    return false;
}

bool KeychainRemove(const KeychainKey& key, bool* removed, std::string& why)
{
    *removed = false;
    try {
        if (DeleteFrom(key, 1, removed))
            return true;
        why = Failed("CredDeleteW");
    } catch (const std::exception& e) {
        why = std::string(kRefusal) + ": " + e.what();
    }
    return false;
}

}  // namespace platform
}  // namespace tessaline
