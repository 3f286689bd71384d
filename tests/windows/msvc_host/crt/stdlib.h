/* The part of <stdlib.h> the C example uses, for a host built without any C runtime
 * (crt.c). */
#ifndef MSVC_HOST_STDLIB_H
#define MSVC_HOST_STDLIB_H

#include <stddef.h>

char* getenv(const char* name);
unsigned long strtoul(const char* text, char** end, int base); /* base 10 only */
void* malloc(size_t size);
void free(void* block);

#endif
