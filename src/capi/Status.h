// The status of a failure, read from its data: the kind and the step that the
// object which failed kept (PFailureKind.h). The words of the reason are for people
// and are never read here: a reason reworded changes no status.
#ifndef TESSALINE_CAPI_STATUS_H
#define TESSALINE_CAPI_STATUS_H

#include "PFailureKind.h"
#include "tessaline.h"

#include <string>

namespace tessaline {
namespace capi {

// The status of a failure of that kind at that step. The kind decides where it
// alone says enough (a cancel, a refused login, a certificate not trusted), the step
// otherwise. TESSALINE_OK for kind kNone; TESSALINE_E_FAILED for a failure of no
// known step (the caller then names the step of the call that failed).
tessaline_status StatusOf(PFailureKind kind, PFailureStep step);

// The status that a reason text without its data seems to stand for, by its first
// words as the library writes them: for tessaline_reason_status only, which a host
// with nothing but the words calls. The library's own statuses never come from here.
// TESSALINE_OK for "", TESSALINE_E_FAILED for words that name no known step.
tessaline_status StatusOfWords(const std::string& reason);

// The enumerator's name as the header spells it; nullptr for a number that is none.
const char* StatusName(tessaline_status status);

}  // namespace capi
}  // namespace tessaline

#endif
