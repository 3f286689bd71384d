/* What the C host part of the tests (CHost.c) offers the C++ test code. */
#ifndef TESSALINE_TEST_CHOST_H
#define TESSALINE_TEST_CHOST_H

#include "tessaline.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The trace lines received, each ended by "\n". */
struct c_host_log {
    char text[16384];
    size_t used;
    int lines;
};
void c_host_trace(void* context, const char* line);

/* Progress as told; cancels once sent reaches cancel_at (0: never). */
struct c_host_counter {
    uint64_t cancel_at;
    int calls;
    uint64_t last_sent;
    uint64_t last_total;
};
int c_host_progress(void* context, uint64_t sent, uint64_t total);

/* A photo mail as the documented calling order makes it: template 1, the photo
   prepared, a text, the placeholder sized to the photo (after the text, whose
   editing writes the configured size). Sent through servers, or when
   servers is NULL built into *message (for tessaline_free). */
tessaline_status c_host_photo_mail(const char* photo, const char* to, tessaline_servers* servers, char** message);

#ifdef __cplusplus
}
#endif

#endif
