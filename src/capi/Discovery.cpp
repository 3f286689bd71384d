// Finding the server from the address: NServerDiscovery behind a handle.
#include "capi/Discovery.h"

#include <cstring>
#include <string>

using namespace tessaline::capi;

namespace {

// The discovery's kinds are few and its own: each has its status.
tessaline_status StatusOfKind(PFailureKind kind)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind added later without a status here.
    switch (kind) {
    case PFailureKind::kNone: return TESSALINE_OK;
    case PFailureKind::kNoServer: return TESSALINE_E_NO_SERVER;
    case PFailureKind::kMessage: return TESSALINE_E_ADDRESS;
    case PFailureKind::kSettings: return TESSALINE_E_SETTINGS;
    case PFailureKind::kCancelled: return TESSALINE_E_CANCELLED;
    // These kinds share the general status; the caller can still tell them apart, because Result
    // hands the kind itself to Fail as well.
    case PFailureKind::kFile:
    case PFailureKind::kRefused:
    case PFailureKind::kTemporary:
    case PFailureKind::kLogin:
    case PFailureKind::kCertificate:
    case PFailureKind::kInternal: return TESSALINE_E_FAILED;
    }
    // Reached only by a value that is none of the enumerators above.
    return TESSALINE_E_FAILED;
}

// Turns the error state the discovery object keeps into an outcome, so it has to run straight
// after the operation it reports on. With kNoServer, for example, it gives TESSALINE_E_NO_SERVER
// together with the text of LastError.
Outcome Result(const NServerDiscovery& found)
{
    const PFailureKind kind = found.LastErrorKind();
    if (kind == PFailureKind::kNone)
        return Ok();
    return Fail(StatusOfKind(kind), found.LastError().Std(), kind);
}

// Stands between the discovery and the host's C function: context here is the handle, and the
// host's own context is taken from it. Any nonzero answer counts as true. It calls d->progress
// unchecked, so it may be installed only when the host gave a function.
bool Progress(void* context, std::uint64_t done, std::uint64_t total)
{
    const tessaline_discovery* d = static_cast<const tessaline_discovery*>(context);
    return d->progress(d->context, done, total) != 0;
}

// The shared path of the text getters below. The handle is dereferenced only inside the lambda, so
// nothing touches it before GuardedText has received it.
template <class Field>
const char* CandidateText(tessaline_discovery* found, Field field)
{
    return GuardedText(found, [&] { return field(*found->found).Std(); });
}

}  // namespace

extern "C" {

TESSALINE_API tessaline_status tessaline_servers_discover(const char* address, const char* ca_file,
                                                          tessaline_progress_fn progress, void* context,
                                                          tessaline_discovery** found)
{
    // The handle comes first, so that a later failure, even a missing address, has an object to be
    // recorded on. *found is read only once this has succeeded.
    const tessaline_status made = NewHandle(found, "the candidates", TESSALINE_E_FAILED, [] {
        return Wrapping(&tessaline_discovery::found);
    });
    if (made != TESSALINE_OK)
        return made;
    tessaline_discovery* d = *found;
    return Guarded(d, TESSALINE_E_FAILED, [&] {
        // Thrown inside the callable given to Guarded, not ahead of it, because no exception may
        // leave a function that C code calls.
        if (!address)
            throw std::invalid_argument("no address was given (NULL)");
        // Both must be in the handle before Discover runs, since Progress reads them from there.
        d->progress = progress;
        d->context = context;
        // Without a host function no handler is set, which keeps Progress from calling a null
        // pointer.
        d->found->SetProgressHandler(progress ? Progress : nullptr, d);
        d->found->SetCAFile(PMBString(Text(ca_file)));
        // Success or failure is read afterwards from the object's error state, by Result.
        d->found->Discover(PMBString(address));
        return Result(*d->found);
    });
}

TESSALINE_API void tessaline_discovery_free(tessaline_discovery* found)
{
    delete Own(found);
}

TESSALINE_API uint32_t tessaline_discovery_count(const tessaline_discovery* found)
{
    // A handle that Own refuses counts as having no candidates, so a loop up to the count does
    // nothing.
    return Own(found) ? static_cast<uint32_t>(found->found->Count()) : 0;
}

TESSALINE_API const char* tessaline_discovery_source(tessaline_discovery* found, uint32_t i)
{
    return CandidateText(found, [i](const NServerDiscovery& f) { return f.Source(i); });
}

TESSALINE_API const char* tessaline_discovery_host(tessaline_discovery* found, uint32_t i)
{
    return CandidateText(found, [i](const NServerDiscovery& f) { return f.Address(i); });
}

TESSALINE_API uint32_t tessaline_discovery_port(const tessaline_discovery* found, uint32_t i)
{
    return Own(found) ? static_cast<uint32_t>(found->found->Port(i)) : 0;
}

TESSALINE_API const char* tessaline_discovery_security(tessaline_discovery* found, uint32_t i)
{
    return CandidateText(found, [i](const NServerDiscovery& f) { return f.Security(i); });
}

TESSALINE_API const char* tessaline_discovery_user(tessaline_discovery* found, uint32_t i)
{
    return CandidateText(found, [i](const NServerDiscovery& f) { return f.User(i); });
}

TESSALINE_API const char* tessaline_discovery_methods(tessaline_discovery* found, uint32_t i)
{
    return CandidateText(found, [i](const NServerDiscovery& f) { return f.Methods(i); });
}

TESSALINE_API const char* tessaline_discovery_oauth(tessaline_discovery* found, uint32_t i, const char* what)
{
    const std::string w = Text(what);
    // The names are matched exactly, case included: "scope" selects OAuthScope, which is then
    // called for candidate i, while "Scope" selects nothing.
    PMBString (NServerDiscovery::*field)(unsigned long) const = w == "issuer"      ? &NServerDiscovery::OAuthIssuer
                                                                : w == "scope"     ? &NServerDiscovery::OAuthScope
                                                                : w == "auth_url"  ? &NServerDiscovery::OAuthAuthURL
                                                                : w == "token_url" ? &NServerDiscovery::OAuthTokenURL
                                                                                   : nullptr;
    // An unknown name ends here with NULL, before the handle is used.
    if (!field)
        return nullptr;
    return CandidateText(found, [i, field](const NServerDiscovery& f) { return (f.*field)(i); });
}

TESSALINE_API int tessaline_discovery_needs_confirmation(const tessaline_discovery* found, uint32_t i)
{
    // && binds tighter than ?:, so 0 means either "no" or a handle that Own refuses.
    return Own(found) && found->found->NeedsConfirmation(i) ? 1 : 0;
}

TESSALINE_API int tessaline_discovery_passed(const tessaline_discovery* found, uint32_t i)
{
    return Own(found) && found->found->Passed(i) ? 1 : 0;
}

TESSALINE_API const char* tessaline_discovery_probe(tessaline_discovery* found, uint32_t i)
{
    return CandidateText(found, [i](const NServerDiscovery& f) { return f.ProbeResult(i); });
}

TESSALINE_API const char* tessaline_discovery_log(tessaline_discovery* found)
{
    return CandidateText(found, [](const NServerDiscovery& f) { return f.Log(); });
}

TESSALINE_API tessaline_status tessaline_discovery_store(tessaline_discovery* found, uint32_t i, int confirmed)
{
    // Any nonzero confirmed counts as the user's consent. A failure that Store records on the
    // object comes back through Result with the status of its kind; the settings status given here
    // is for Guarded's own use.
    return Guarded(found, TESSALINE_E_SETTINGS, [&] {
        found->found->Store(i, confirmed != 0);
        return Result(*found->found);
    });
}

}  // extern "C"
