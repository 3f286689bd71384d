/*
 * Turns a failure's kind and step into one status, and a status into the spelling of its
 * enumerator. The kind is asked first and answers alone for success, a cancel, a login and a
 * certificate; with any other kind the step decides. None of the switches has a default, so a
 * compiler that warns of unhandled enumerators can point at a new one, and a number outside the
 * enumeration reaches the return at the end. Both lookups keep no state, and the names are
 * literals that nobody frees.
 */
#include "capi/Status.h"

namespace tessaline {
namespace capi {

tessaline_status StatusOf(PFailureKind kind, PFailureStep step)
{
    switch (kind) {
    case PFailureKind::kNone: return TESSALINE_OK;
    case PFailureKind::kCancelled: return TESSALINE_E_CANCELLED;
    case PFailureKind::kLogin: return TESSALINE_E_LOGIN;
    case PFailureKind::kCertificate: return TESSALINE_E_TLS;
    // These kinds say too little alone. kTemporary at kRcpt gives TESSALINE_E_RECIPIENT, and even
    // kSettings gives only TESSALINE_E_FAILED when its step is kNone.
    case PFailureKind::kMessage:
    case PFailureKind::kFile:
    case PFailureKind::kSettings:
    case PFailureKind::kNoServer:
    case PFailureKind::kRefused:
    case PFailureKind::kTemporary:
    case PFailureKind::kInternal: break;
    }
    switch (step) {
    case PFailureStep::kNone: return TESSALINE_E_FAILED;
    case PFailureStep::kResolve:
    case PFailureStep::kConnect:
    case PFailureStep::kGreeting: return TESSALINE_E_CONNECT;
    // The greeting status belongs to EHLO; a failure at kGreeting itself counts as one of the
    // connection.
    case PFailureStep::kEhlo: return TESSALINE_E_GREETING;
    case PFailureStep::kStartTls:
    case PFailureStep::kTls:
    case PFailureStep::kCertificate: return TESSALINE_E_TLS;
    case PFailureStep::kLogin: return TESSALINE_E_LOGIN;
    case PFailureStep::kMail: return TESSALINE_E_SENDER;
    case PFailureStep::kRcpt: return TESSALINE_E_RECIPIENT;
    case PFailureStep::kData:
    case PFailureStep::kEndOfData:
    case PFailureStep::kSize: return TESSALINE_E_DATA;
    case PFailureStep::kProxy: return TESSALINE_E_CONNECT;
    case PFailureStep::kProxyLogin: return TESSALINE_E_LOGIN;
    case PFailureStep::kSettings: return TESSALINE_E_SETTINGS;
    case PFailureStep::kNoServer: return TESSALINE_E_NO_SERVER;
    case PFailureStep::kAddress: return TESSALINE_E_ADDRESS;
    case PFailureStep::kTemplate: return TESSALINE_E_TEMPLATE;
    case PFailureStep::kPhoto: return TESSALINE_E_PHOTO;
    case PFailureStep::kFile: return TESSALINE_E_FILE;
    case PFailureStep::kMessage: return TESSALINE_E_MESSAGE;
    }
    return TESSALINE_E_FAILED;   // a number that is no step
}

const char* StatusName(tessaline_status status)
{
    switch (status) {
    case TESSALINE_OK: return "TESSALINE_OK";
    case TESSALINE_E_ARGUMENT: return "TESSALINE_E_ARGUMENT";
    case TESSALINE_E_MEMORY: return "TESSALINE_E_MEMORY";
    case TESSALINE_E_SETTINGS: return "TESSALINE_E_SETTINGS";
    case TESSALINE_E_ADDRESS: return "TESSALINE_E_ADDRESS";
    case TESSALINE_E_TEMPLATE: return "TESSALINE_E_TEMPLATE";
    case TESSALINE_E_PHOTO: return "TESSALINE_E_PHOTO";
    case TESSALINE_E_FILE: return "TESSALINE_E_FILE";
    case TESSALINE_E_MESSAGE: return "TESSALINE_E_MESSAGE";
    case TESSALINE_E_NO_SERVER: return "TESSALINE_E_NO_SERVER";
    case TESSALINE_E_CONNECT: return "TESSALINE_E_CONNECT";
    case TESSALINE_E_TLS: return "TESSALINE_E_TLS";
    case TESSALINE_E_GREETING: return "TESSALINE_E_GREETING";
    case TESSALINE_E_LOGIN: return "TESSALINE_E_LOGIN";
    case TESSALINE_E_SENDER: return "TESSALINE_E_SENDER";
    case TESSALINE_E_RECIPIENT: return "TESSALINE_E_RECIPIENT";
    case TESSALINE_E_DATA: return "TESSALINE_E_DATA";
    case TESSALINE_E_CANCELLED: return "TESSALINE_E_CANCELLED";
    case TESSALINE_E_FAILED: return "TESSALINE_E_FAILED";
    case TESSALINE_STATUS_INT: break;
    }
    // TESSALINE_STATUS_INT ends here as well. A caller must test for null before building a
    // std::string from the result.
    return nullptr;
}

}  // namespace capi
}  // namespace tessaline
