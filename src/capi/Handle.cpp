#include "capi/Handle.h"

#include "capi/Status.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tessaline {
namespace capi {

namespace {
thread_local std::string tThreadError;
}

Outcome Failed(const std::string& reason, tessaline_status step, const char* general)
{
    if (reason.empty())
        return Fail(step, general);
    const tessaline_status named = StatusOf(reason);
    return Fail(named == TESSALINE_E_FAILED ? step : named, reason);
}

void SetThreadError(std::string reason)
{
    try {
        tThreadError = std::move(reason);
    } catch (...) {
        tThreadError.clear();
    }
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
    } catch (const std::invalid_argument& e) {
        try {
            return Fail(TESSALINE_E_ARGUMENT, e.what());
        } catch (...) {
            return Fail(TESSALINE_E_MEMORY, std::string());
        }
    } catch (const std::exception& e) {
        try {
            return Failed(e.what(), step, "failed");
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
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

}  // namespace capi
}  // namespace tessaline
