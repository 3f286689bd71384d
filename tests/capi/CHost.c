/* The parts of the C interface's tests that a C host writes: callbacks in C, and
   the header compiled as C99 with every warning an error. */
#include "CHost.h"

#include "tessaline.h"

#include <string.h>

/* Gives the tests C callbacks and one complete mail written in C, so that the interface is used as
   a C host would use it. The two callbacks get their struct back through the untyped context
   pointer and only record what they are told, which the C++ tests read afterwards. The mail
   function owns its handle from creation to release and reports through the status alone. */
void c_host_trace(void* context, const char* line)
{
    struct c_host_log* log = (struct c_host_log*)context;
    size_t room = sizeof log->text - log->used - 1;
    size_t n = strlen(line);
    /* A line that does not fit with its newline is dropped whole, so used stays at 16383 or less
       and room cannot wrap below zero. */
    if (n + 1 > room)
        return;
    memcpy(log->text + log->used, line, n);
    log->used += n;
    log->text[log->used++] = '\n';
    log->text[log->used] = '\0';
    ++log->lines;
}

int c_host_progress(void* context, uint64_t sent, uint64_t total)
{
    struct c_host_counter* progress = (struct c_host_counter*)context;
    ++progress->calls;
    progress->last_sent = sent;
    progress->last_total = total;
    /* Nonzero means go on: with cancel_at 1, sent 0 continues and sent 1 stops. */
    return progress->cancel_at == 0 || sent < progress->cancel_at;
}

tessaline_status c_host_photo_mail(const char* photo, const char* to, tessaline_servers* servers, char** message)
{
    tessaline_mail* mail = NULL;
    uint32_t width = 0, height = 0;
    tessaline_status status = tessaline_mail_new(TESSALINE_MAIL_PHOTO, &mail);
    if (status != TESSALINE_OK)
        return status;
    /* The chain stops at the first failing call and status keeps that call's result. */
    if ((status = tessaline_mail_set_template_id(mail, 1, 1)) == TESSALINE_OK &&
        (status = tessaline_mail_insert_default_photo(mail, photo)) == TESSALINE_OK &&
        (status = tessaline_mail_set_body(mail, "Greetings from C")) == TESSALINE_OK &&
        (status = tessaline_mail_photo_display_size(mail, tessaline_mail_photo_file(mail), &width, &height)) ==
            TESSALINE_OK &&
        (status = tessaline_mail_update_placeholder(mail, width, height)) == TESSALINE_OK &&
        (status = tessaline_mail_set_to(mail, to)) == TESSALINE_OK &&
        (status = tessaline_mail_set_from(mail, "C Host <c-host@example.org>")) == TESSALINE_OK &&
        (status = tessaline_mail_set_subject(mail, "From C")) == TESSALINE_OK) {
        status = servers ? tessaline_mail_send(mail, servers) : tessaline_mail_build(mail, message, NULL);
    }
    /* Reached after success and failure alike, so the handle is released once. */
    tessaline_mail_free(mail);
    return status;
}
