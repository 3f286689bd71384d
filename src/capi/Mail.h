// The mail handle of the C interface: one message object of any of the three
// kinds, with the host's callbacks.
#ifndef TESSALINE_CAPI_MAIL_H
#define TESSALINE_CAPI_MAIL_H

#include "PSendTessaline.h"
#include "capi/Handle.h"
#include "tessaline.h"

#include <memory>

struct tessaline_mail : tessaline::capi::Handle {
    static constexpr tessaline::capi::Kind kHandleKind = tessaline::capi::Kind::Mail;
    static constexpr const char* kHandleName = "a mail handle";
    tessaline_mail() : Handle(kHandleKind) {}
    tessaline_mail_kind kind = TESSALINE_MAIL_PLAIN;
    std::unique_ptr<PSendMail> mail;   // never null once made
    PSendMailHTML* html = nullptr;     // mail, when it is an HTML or photo mail
    PSendTessaline* photo = nullptr;   // mail, when it is a photo mail
    tessaline::capi::TraceHook trace;
    tessaline_progress_fn progress = nullptr;
    void* progressContext = nullptr;
};

namespace tessaline {
namespace capi {

// Why an operation of an HTML or photo mail cannot be used on mail.
std::string NotOfKind(const tessaline_mail& mail, const char* wanted);

}  // namespace capi
}  // namespace tessaline

#endif
