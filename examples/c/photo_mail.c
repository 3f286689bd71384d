/* photo_mail HOST PORT PHOTO TO FROM
 *
 * Sends PHOTO as a photo mail from FROM to TO through the SMTP server HOST:PORT,
 * using nothing but the C interface of Tessaline (tessaline.h). The server is the
 * one stored in the preference tree (CORVANE_PREFERENCES names its file): when the
 * tree holds another one, or none, HOST:PORT is stored in its place first, without
 * security or login, and a line says so. A stored server that names a user takes its
 * password from the variable TESSALINE_SMTP_PASSWORD, as the tessaline program does. Exit status 0 when the server took the mail; otherwise the
 * reason is printed and the status is 1.
 */
#include "tessaline.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char* what, tessaline_status status, const void* handle)
{
    fprintf(stderr, "photo_mail: %s: %s (%s)\n", what, tessaline_last_error(handle), tessaline_status_name(status));
    return 1;
}

/* The stored server for host:port, found answering, in *servers. */
static tessaline_status open_server(const char* host, uint32_t port, tessaline_servers** servers)
{
    tessaline_status status = tessaline_servers_new(servers);
    if (status != TESSALINE_OK)
        return status;
    if (tessaline_servers_count(*servers) == 0 || strcmp(tessaline_servers_address(*servers), host) != 0 ||
        tessaline_servers_port(*servers) != port) {
        status = tessaline_servers_set(*servers, host, port, 1.0, "", "", "");
        if (status != TESSALINE_OK)
            return status; /* the reason stays with the list */
        fprintf(stderr, "photo_mail: stored %s:%u as the SMTP server, in place of the one stored before\n", host,
                (unsigned)port);
        tessaline_servers_free(*servers);
        *servers = NULL;
        /* A list reads the tree when it is made: the next one has the new server. */
        if ((status = tessaline_servers_new(servers)) != TESSALINE_OK)
            return status;
    }
    if (tessaline_servers_user(*servers)[0] != '\0') {
        const char* password = getenv("TESSALINE_SMTP_PASSWORD");
        if ((status = tessaline_servers_set_password(*servers, password ? password : "")) != TESSALINE_OK)
            return status;
    }
    return tessaline_servers_find(*servers);
}

/* The photo mail, composed in the order the library documents. */
static tessaline_status compose(tessaline_mail* mail, const char* photo, const char* to, const char* from)
{
    uint32_t width = 0, height = 0;
    const char* path;
    char* working_photo;
    tessaline_status status;
    if ((status = tessaline_mail_set_template_id(mail, 1, 1)) != TESSALINE_OK)
        return status;
    if ((status = tessaline_mail_insert_default_photo(mail, photo)) != TESSALINE_OK)
        return status;
    if ((status = tessaline_mail_set_body(mail, "A photo for you, sent with Tessaline.")) != TESSALINE_OK)
        return status;
    /* After the text: starting the text writes the configured placeholder size. The
     * path is copied: a text from the handle lasts only until the next call on it. */
    path = tessaline_mail_photo_file(mail);
    working_photo = malloc(strlen(path) + 1);
    if (!working_photo)
        return TESSALINE_E_MEMORY;
    memcpy(working_photo, path, strlen(path) + 1);
    status = tessaline_mail_photo_display_size(mail, working_photo, &width, &height);
    free(working_photo);
    if (status != TESSALINE_OK)
        return status;
    if ((status = tessaline_mail_update_placeholder(mail, width, height)) != TESSALINE_OK)
        return status;
    if ((status = tessaline_mail_set_to(mail, to)) != TESSALINE_OK)
        return status;
    if ((status = tessaline_mail_set_from(mail, from)) != TESSALINE_OK)
        return status;
    return tessaline_mail_set_subject(mail, "A photo");
}

int main(int argc, char** argv)
{
    tessaline_servers* servers = NULL;
    tessaline_mail* mail = NULL;
    tessaline_status status;
    char* end = NULL;
    unsigned long port;
    int result = 1;

    if (argc != 6) {
        fprintf(stderr, "usage: photo_mail HOST PORT PHOTO TO FROM\n");
        return 1;
    }
    port = strtoul(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || port == 0 || port > 65535) {
        fprintf(stderr, "photo_mail: PORT must be a number from 1 to 65535, not '%s'\n", argv[2]);
        return 1;
    }
    if ((status = open_server(argv[1], (uint32_t)port, &servers)) != TESSALINE_OK) {
        result = fail("no server", status, servers);
    } else if ((status = tessaline_mail_new(TESSALINE_MAIL_PHOTO, &mail)) != TESSALINE_OK) {
        result = fail("no mail", status, NULL);
    } else if ((status = compose(mail, argv[3], argv[4], argv[5])) != TESSALINE_OK) {
        result = fail("the mail cannot be made", status, mail);
    } else if ((status = tessaline_mail_send(mail, servers)) != TESSALINE_OK) {
        result = fail("not sent", status, mail);
    } else {
        printf("photo_mail: sent to %s\n", argv[4]);
        result = 0;
    }
    /* Freeing the last mail deletes its working files. */
    tessaline_mail_free(mail);
    tessaline_servers_free(servers);
    return result;
}
