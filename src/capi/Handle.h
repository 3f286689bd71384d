// What every handle of the C interface has, and the guard every exported
// function runs its work in.
//
// A handle keeps the reason of its last failure and the text it gave out last, so
// that a const char* handed to the host stays valid until the next call on that
// handle. The guard is the interface's edge: nothing thrown inside reaches the
// host, and every failure leaves a status and a reason.
#ifndef TESSALINE_CAPI_HANDLE_H
#define TESSALINE_CAPI_HANDLE_H

#include "PFailureKind.h"
#include "tessaline.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessaline {
namespace capi {

// The first member of every handle, so that tessaline_last_error can tell which
// kind of handle a void* is before it casts: values unlikely in foreign memory.
enum class Kind : std::uint32_t {
    Mail = 0x7E55A11Cu,
    Servers = 0x7E55A5E5u,
    Settings = 0x7E55A5E7u,
    Session = 0x7E55A5E1u,
    Queue = 0x7E55A0E0u,
    Discovery = 0x7E55AD15u,
};

struct Handle {
    explicit Handle(Kind k) : kind(k) {}
    const Kind kind;
    std::string lastError;   // of the last operation that reported a status
    PFailureKind lastErrorKind = PFailureKind::kNone;   // its kind
    std::string text;        // the text given out last
};

// The host's trace function and its context, handed to a class's SetTraceHandler
// as TraceHook::Line with the hook as context.
struct TraceHook {
    tessaline_trace_fn trace = nullptr;
    void* context = nullptr;
    static void Line(void* hook, const char* line)
    {
        const TraceHook* h = static_cast<const TraceHook*>(hook);
        h->trace(h->context, line);
    }
    // Takes trace and context, and sets them on target, whose handler type is that of
    // PSendMail::SetTraceHandler.
    template <class Target>
    void Set(Target& target, tessaline_trace_fn f, void* c)
    {
        trace = f;
        context = c;
        target.SetTraceHandler(f ? Line : nullptr, this);
    }
};

// h when it is a handle the library made of the kind its type says, nullptr for
// NULL and for a handle of another kind (a server list passed where a mail is
// wanted reads as a mail past its end): every entry point looks at a handle through
// this first. Each handle type H names its kind and what it is called in
// H::kHandleKind and H::kHandleName.
template <class H>
H* Own(H* h) noexcept
{
    return h && static_cast<const Handle*>(h)->kind == H::kHandleKind ? h : nullptr;
}

// Why h cannot be used: NULL, or a handle of another kind.
template <class H>
std::string NotOwned(const H* h)
{
    return h ? std::string("the handle given is not ") + H::kHandleName + " (a handle of another kind, or freed)"
             : std::string("no handle was given (NULL)");
}

// A call's result: the status and, for a failure, the reason and its kind.
struct Outcome {
    tessaline_status status = TESSALINE_OK;
    std::string reason;
    PFailureKind kind = PFailureKind::kNone;
};

inline Outcome Ok()
{
    return Outcome();
}

// A failure the interface finds itself; kInternal stands for the host's own
// mistakes (a NULL, a mail of another kind) too.
inline Outcome Fail(tessaline_status status, std::string reason, PFailureKind kind = PFailureKind::kInternal)
{
    return Outcome{status, std::move(reason), kind};
}

// A failure reported as false plus a reason, its kind and its step by the classes:
// the status of kind and step (Status.h), or call (the status of the call that
// failed) when they name none; general is the reason used when the class gave none.
Outcome Failed(const std::string& reason, PFailureKind kind, PFailureStep step, tessaline_status call,
               const char* general);
// The same for an object of the classes that keeps LastError, LastErrorKind and
// LastErrorStep.
template <class Object>
Outcome FailedOf(const Object& failed, tessaline_status call, const char* general)
{
    return Failed(failed.LastError().Std(), failed.LastErrorKind(), failed.LastErrorStep(), call, general);
}

// Thrown inside a guarded call for a failure of the classes that has a kind and a step.
struct KindedError : std::runtime_error {
    KindedError(const std::string& what, PFailureKind k, PFailureStep s) : std::runtime_error(what), kind(k), step(s)
    {
    }
    PFailureKind kind;
    PFailureStep step;
};

// The reason and kind of the last call of this thread that had no handle to keep it.
void SetThreadError(std::string reason, PFailureKind kind);
const std::string& ThreadError();
PFailureKind ThreadErrorKind();

// The outcome of what was thrown at the edge (inside a catch block only): a
// std::invalid_argument is the host's mistake (TESSALINE_E_ARGUMENT); a
// KindedError keeps its kind; anything else is kSettings in a call whose step is
// TESSALINE_E_SETTINGS (the store failed), kInternal otherwise.
Outcome Caught(tessaline_status step) noexcept;

// Runs work (returning an Outcome) for handle h: its status is returned, its
// reason kept in h. A NULL handle, or one of another kind, is refused before any
// work, the reason kept for the thread.
template <class H, class Work>
tessaline_status Guarded(H* h, tessaline_status step, Work work) noexcept
{
    if (!Own(h)) {
        try {
            SetThreadError(NotOwned(h), PFailureKind::kInternal);
        } catch (...) {
        }
        return TESSALINE_E_ARGUMENT;
    }
    Outcome outcome;
    try {
        outcome = work();
    } catch (...) {
        outcome = Caught(step);
    }
    h->lastErrorKind = outcome.status == TESSALINE_OK ? PFailureKind::kNone : outcome.kind;
    try {
        h->lastError = std::move(outcome.reason);
    } catch (...) {
        h->lastError.clear();
    }
    return outcome.status;
}

// Makes a handle for the host in *out with make (returning a std::unique_ptr of
// it); what names the handle for the reason when out is NULL. Without a handle
// the reason of a failure is kept for the thread.
template <class H, class Make>
tessaline_status NewHandle(H** out, const char* what, tessaline_status step, Make make) noexcept
{
    Outcome outcome;
    try {
        if (!out)
            throw std::invalid_argument(std::string("no place for ") + what + " was given (NULL)");
        *out = nullptr;
        *out = make().release();
    } catch (...) {
        outcome = Caught(step);
    }
    SetThreadError(std::move(outcome.reason), outcome.kind);
    return outcome.status;
}

// A new handle H whose member (a std::unique_ptr<T>) holds a new T: the handles
// that wrap one object of the classes.
template <class H, class T>
std::unique_ptr<H> Wrapping(std::unique_ptr<T> H::*member)
{
    std::unique_ptr<H> h(new H);
    (h.get()->*member).reset(new T);
    return h;
}

// Hands text out through h: valid until the next call on h. nullptr when the copy
// cannot be made.
const char* GiveText(Handle* h, std::string text) noexcept;

// Runs work (returning a std::string) and hands its text out through h; nullptr
// for a NULL handle, one of another kind, or when work throws (its reason then
// kept in h).
template <class H, class Work>
const char* GuardedText(H* h, Work work) noexcept
{
    if (!Own(h))
        return nullptr;
    try {
        return GiveText(h, work());
    } catch (...) {
        Outcome failure = Caught(TESSALINE_E_FAILED);
        h->lastErrorKind = failure.kind;
        try {
            h->lastError = std::move(failure.reason);
        } catch (...) {
        }
        return nullptr;
    }
}

// A copy for the host to free with tessaline_free; nullptr when memory ran out.
char* HostCopy(const std::string& text) noexcept;

// A text argument; NULL counts as "".
inline const char* Text(const char* text)
{
    return text ? text : "";
}

}  // namespace capi
}  // namespace tessaline

#endif
