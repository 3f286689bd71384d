/*
 * Routes libjpeg's errors, and on request its warnings, through Fail to the caller's setjmp.
 */
#include "imaging/LibjpegFailure.h"

namespace tessaline {
namespace imaging {
namespace {

[[noreturn]] void Fail(j_common_ptr info)
{
    // The cast holds only while manager is the first member, since info->err points at it.
    LibjpegFailure* f = reinterpret_cast<LibjpegFailure*>(info->err);
    (*info->err->format_message)(info, f->text);
    std::longjmp(f->back, 1);
}

void Warn(j_common_ptr info, int level)
{
    // Negative levels are warnings; trace messages, from 0 up, are dropped.
    if (level < 0)
        Fail(info);
}

}  // namespace

jpeg_error_mgr* TrapFailures(LibjpegFailure& failure, bool warningsFail)
{
    failure.text[0] = 0;
    jpeg_error_mgr* manager = jpeg_std_error(&failure.manager);
    manager->error_exit = Fail;
    if (warningsFail)
        manager->emit_message = Warn;
    return manager;
}

}  // namespace imaging
}  // namespace tessaline
