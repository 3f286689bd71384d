#include "capi/Handle.h"

#include "capi/Status.h"
#include "config/Checked.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tessaline {
namespace capi {

namespace {
thread_local std::string tThreadError;
thread_local PFailureKind tThreadErrorKind = PFailureKind::kNone;
}

Outcome Failed(const std::string& reason, PFailureKind kind, PFailureStep step, tessaline_status call,
               const char* general)
{
    // A false result is a failure, whatever the class kept.
    if (kind == PFailureKind::kNone)
        kind = PFailureKind::kInternal;
    const tessaline_status named = StatusOf(kind, step);
    return Fail(named == TESSALINE_E_FAILED ? call : named, reason.empty() ? std::string(general) : reason, kind);
}

void SetThreadError(std::string reason, PFailureKind kind)
{
    // NewHandle calls this after a success too, with an empty reason, which wipes the former
    // failure.
    tThreadErrorKind = reason.empty() ? PFailureKind::kNone : kind;
    try {
        tThreadError = std::move(reason);
    } catch (...) {
        tThreadError.clear();
    }
}

PFailureKind ThreadErrorKind()
{
    return tThreadErrorKind;
}

const std::string& ThreadError()
{
    return tThreadError;
}

Outcome Caught(tessaline_status step) noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Fail(TESSALINE_E_MEMORY, "out of memory");
    } catch (const KindedError& e) {
        try {
            return Failed(e.what(), e.kind, e.step, step, "failed");
        } catch (...) {
            return Fail(TESSALINE_E_MEMORY, std::string());
        }
    } catch (const std::invalid_argument& e) {
        try {
            return Fail(TESSALINE_E_ARGUMENT, e.what());
        } catch (...) {
            return Fail(TESSALINE_E_MEMORY, std::string());
        }
    } catch (const std::exception& e) {
        try {
            // What a call about the settings meets is the store's failure.
            const PFailureKind otherwise =
                step == TESSALINE_E_SETTINGS ? PFailureKind::kSettings : PFailureKind::kInternal;
            return Failed(e.what(), tessaline::config::KindOf(e, otherwise),
                          tessaline::config::StepOf(e, PFailureStep::kNone), step, "failed");
        } catch (...) {
            return Fail(TESSALINE_E_MEMORY, std::string());
        }
    } catch (...) {
    }
    return Fail(step, "unknown failure");
}

const char* GiveText(Handle* h, std::string text) noexcept
{
    h->text = std::move(text);
    return h->text.c_str();
}

// malloc, so that tessaline_free's free is the same runtime's as this allocation.
char* HostCopy(const std::string& text) noexcept
{
    // One byte more for the terminator: "abc" takes four.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

}  // namespace capi
}  // namespace tessaline
