// libjpeg reports a failure by calling a function that must not return: ours
// longjmps back to the caller's setjmp, as libjpeg's error handling is made for.
// Between that setjmp and libjpeg's calls nothing may live that needs destroying.
#ifndef TESSALINE_IMAGING_LIBJPEGFAILURE_H
#define TESSALINE_IMAGING_LIBJPEGFAILURE_H

#include <cstdio>   // jpeglib.h needs FILE and size_t declared before it
#include <jpeglib.h>

#include <csetjmp>

namespace tessaline {
namespace imaging {

// Where a failure lands: the jump back, and libjpeg's sentence for it ("" until one).
struct LibjpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char text[JMSG_LENGTH_MAX];
};

// The error manager to hand libjpeg (info.err): an error, and with warningsFail a
// warning too (data cut short, a corrupt segment), longjmps to failure.back with
// the message in failure.text.
jpeg_error_mgr* TrapFailures(LibjpegFailure& failure, bool warningsFail);

}  // namespace imaging
}  // namespace tessaline

#endif
