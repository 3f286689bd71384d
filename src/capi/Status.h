// The step a failure's reason names, as a tessaline_status.
//
// The library's operations report a failure as a sentence for a person to read
// (LastError); a program needs the step as well, to choose what to do (ask for the
// password again, try later, fix the address). The sentences name their step in
// their first words ("RCPT TO:<ann@example.org> refused: 550 ...", "connection to
// mail.example.org:587 failed: ..."), and this is the one place that reads them:
// the C interface classifies its failures here (by their kind first, where the
// object that failed kept one), and any host with a reason in hand reaches the
// rule for words alone through tessaline_reason_status.
#ifndef TESSALINE_CAPI_STATUS_H
#define TESSALINE_CAPI_STATUS_H

#include "PFailureKind.h"
#include "tessaline.h"

#include <string>

namespace tessaline {
namespace capi {

// The status reason stands for; TESSALINE_OK for "", TESSALINE_E_FAILED for a
// sentence that names no known step. For a reason that comes without its kind
// (tessaline_reason_status).
tessaline_status StatusOf(const std::string& reason);

// The status of a failure whose kind the failed object kept: the kind decides what
// it can be (a cancel is always TESSALINE_E_CANCELLED, a server's refusal never a
// file's), the reason's first words, which the library writes, only which step of
// those it was; a server's reply or a name quoted further on cannot change it.
// TESSALINE_E_FAILED where the kind leaves the step open and the words name none.
// kNone: as StatusOf(reason).
tessaline_status StatusOf(const std::string& reason, PFailureKind kind);

// The enumerator's name as the header spells it; nullptr for a number that is none.
const char* StatusName(tessaline_status status);

}  // namespace capi
}  // namespace tessaline

#endif
