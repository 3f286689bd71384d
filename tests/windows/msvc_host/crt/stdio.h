/* The part of <stdio.h> the C example uses, for a host built without any C runtime
 * (crt.c): text out through kernel32, "%s" and "%u" the conversions. */
#ifndef MSVC_HOST_STDIO_H
#define MSVC_HOST_STDIO_H

typedef struct host_stream FILE;
extern FILE* const host_stderr;
#define stderr host_stderr

int fprintf(FILE* stream, const char* format, ...);
int printf(const char* format, ...);

#endif
