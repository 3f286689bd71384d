/* version_info FILE: prints the version resource of FILE as an installer or a
 * host's "About" box reads it (GetFileVersionInfo, VerQueryValue), one NAME=VALUE
 * line each: the fixed file and product versions, then the US English strings.
 * Exit status 1 when FILE has no version resource. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static const char* const names[] = {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                                    "OriginalFilename", "ProductName", "ProductVersion"};

int main(int argc, char** argv)
{
    DWORD ignored = 0, size;
    void* info;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    size_t i;

    if (argc != 2) {
        fprintf(stderr, "usage: version_info FILE\n");
        return 2;
    }
    size = GetFileVersionInfoSizeA(argv[1], &ignored);
    info = size ? malloc(size) : NULL;
    if (!info || !GetFileVersionInfoA(argv[1], 0, size, info) ||
        !VerQueryValueA(info, "\\", (void**)&fixed, &length) || length < sizeof *fixed) {
        fprintf(stderr, "version_info: %s has no version resource\n", argv[1]);
        return 1;
    }
    printf("FixedFileVersion=%lu.%lu.%lu.%lu\n", (unsigned long)HIWORD(fixed->dwFileVersionMS),
           (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS),
           (unsigned long)LOWORD(fixed->dwFileVersionLS));
    printf("FixedProductVersion=%lu.%lu.%lu.%lu\n", (unsigned long)HIWORD(fixed->dwProductVersionMS),
           (unsigned long)LOWORD(fixed->dwProductVersionMS), (unsigned long)HIWORD(fixed->dwProductVersionLS),
           (unsigned long)LOWORD(fixed->dwProductVersionLS));
    for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
        char path[64];
        char* value = NULL;
        snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", names[i]);
        if (VerQueryValueA(info, path, (void**)&value, &length) && length > 0)
            printf("%s=%s\n", names[i], value);
    }
    free(info);
    return 0;
}
