// The exit statuses of the tessaline program: those of sysexits.h, as sendmail and
// msmtp give them, so that a script can tell "try again later" (75) from "this will
// never work as it stands" (64, 65, 66, 69, 77, 78). docs/cli.md lists them.
#ifndef TESSALINE_TOOLS_EXITSTATUS_H
#define TESSALINE_TOOLS_EXITSTATUS_H

#include "PFailureKind.h"

namespace tool {

enum ExitStatus : int {
    kSuccess = 0,
    kNo = 1,             // a question answered "no" (prefs get of an absent entry, template check found problems)
    kUsage = 64,         // EX_USAGE: the command line is wrong
    kDataError = 65,     // EX_DATAERR: the message cannot be made from what was given
    kNoInput = 66,       // EX_NOINPUT: a file that cannot be read
    kUnavailable = 69,   // EX_UNAVAILABLE: no server answers, or it refuses for good (5xx)
    kSoftware = 70,      // EX_SOFTWARE: an unexpected failure inside the program
    kCannotCreate = 73,  // EX_CANTCREAT: an output file cannot be written
    kTemporary = 75,     // EX_TEMPFAIL: a 4xx reply, the connection lost, a time-out: try again later
    kNoPermission = 77,  // EX_NOPERM: the server refused the login
    kConfig = 78,        // EX_CONFIG: the stored settings cannot work (no server, a certificate not trusted)
    kCancelled = 130,    // 128 + SIGINT, as a shell reports a program that Ctrl-C ended
};

// The status for a failure of the library of that kind.
inline int ExitStatusOf(PFailureKind kind)
{
    switch (kind) {
    case PFailureKind::kNone: return kSuccess;
    case PFailureKind::kMessage: return kDataError;
    case PFailureKind::kFile: return kNoInput;
    case PFailureKind::kSettings: return kConfig;
    case PFailureKind::kNoServer: return kUnavailable;
    case PFailureKind::kRefused: return kUnavailable;
    case PFailureKind::kTemporary: return kTemporary;
    case PFailureKind::kLogin: return kNoPermission;
    case PFailureKind::kCertificate: return kConfig;
    case PFailureKind::kCancelled: return kCancelled;
    case PFailureKind::kInternal: return kSoftware;
    }
    return kSoftware;
}

}  // namespace tool

#endif
