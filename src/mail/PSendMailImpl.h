// The state of PSendMail kept behind its private pointer (so that hosts built
// against the older layout keep working), shared by the files that make up the class.
#ifndef TESSALINE_MAIL_PSENDMAILIMPL_H
#define TESSALINE_MAIL_PSENDMAILIMPL_H

#include "PSendMail.h"

struct PSendMail::Impl {
    PFailureStep lastErrorStep = PFailureStep::kNone;
    // The From text as the host gave it: the build reduces From() to the bare
    // address, and every later build (a session's next recipient, a retry) still
    // writes the display name into the field.
    PMBString fromGiven;
};

#endif
