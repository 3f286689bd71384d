/* The part of <string.h> the C example uses, for a host built without any C runtime
 * (crt.c). */
#ifndef MSVC_HOST_STRING_H
#define MSVC_HOST_STRING_H

#include <stddef.h>

int strcmp(const char* a, const char* b);
size_t strlen(const char* text);
void* memcpy(void* to, const void* from, size_t count);

#endif
