/* The little of a C runtime that examples/c/photo_mail.c needs, over kernel32 alone,
 * so that the example builds as an MSVC program does (clang for
 * x86_64-pc-windows-msvc, lld-link) on a machine without Microsoft's headers and
 * libraries: the program's entry point splitting the command line into argv, text
 * out, the environment, the process heap, and a few string helpers. */
#include <stdarg.h>
#include <stddef.h>

#include "stdio.h"
#include "stdlib.h"
#include "string.h"

/* kernel32, declared as the Windows SDK declares it (WINAPI is __stdcall, which
 * x64 takes as its one calling convention). */
typedef void* HANDLE;
__declspec(dllimport) char* __stdcall GetCommandLineA(void);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* bytes, unsigned long count,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) unsigned long __stdcall GetEnvironmentVariableA(const char* name, char* value,
                                                                      unsigned long size);
__declspec(dllimport) HANDLE __stdcall GetProcessHeap(void);
__declspec(dllimport) void* __stdcall HeapAlloc(HANDLE heap, unsigned long flags, size_t size);
__declspec(dllimport) int __stdcall HeapFree(HANDLE heap, unsigned long flags, void* block);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

#define STD_OUTPUT_HANDLE ((unsigned long)-11)
#define STD_ERROR_HANDLE ((unsigned long)-12)

/* The compiler refers to this symbol from any code using floating point; the C
 * runtime would define it. */
int _fltused = 0;

struct host_stream {
    unsigned long which;
};
static FILE host_stdout_stream = {STD_OUTPUT_HANDLE};
static FILE host_stderr_stream = {STD_ERROR_HANDLE};
FILE* const host_stderr = &host_stderr_stream;

static void put(FILE* stream, const char* bytes, size_t count)
{
    unsigned long written = 0;
    if (count > 0)
        WriteFile(GetStdHandle(stream->which), bytes, (unsigned long)count, &written, NULL);
}

size_t strlen(const char* text)
{
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

void* memcpy(void* to, const void* from, size_t count)
{
    unsigned char* out = to;
    const unsigned char* in = from;
    while (count-- > 0)
        *out++ = *in++;
    return to;
}

void* malloc(size_t size)
{
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void free(void* block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

/* An unsigned number in decimal. */
static int put_unsigned(FILE* stream, unsigned int value)
{
    char digits[16];
    int n = 0;
    do {
        digits[sizeof digits - 1 - n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    put(stream, digits + sizeof digits - n, (size_t)n);
    return n;
}

static int vprint(FILE* stream, const char* format, va_list args)
{
    int total = 0;
    while (*format != '\0') {
        const char* run = format;
        while (*format != '\0' && *format != '%')
            ++format;
        put(stream, run, (size_t)(format - run));
        total += (int)(format - run);
        if (*format == '\0')
            break;
        if (format[1] == 's') {
            const char* text = va_arg(args, const char*);
            put(stream, text, strlen(text));
            total += (int)strlen(text);
            format += 2;
        } else if (format[1] == 'u') {
            total += put_unsigned(stream, va_arg(args, unsigned int));
            format += 2;
        } else { /* the example writes no other conversion: shown as it stands */
            put(stream, format, 1);
            ++total;
            ++format;
        }
    }
    return total;
}

int fprintf(FILE* stream, const char* format, ...)
{
    va_list args;
    int n;
    va_start(args, format);
    n = vprint(stream, format, args);
    va_end(args);
    return n;
}

int printf(const char* format, ...)
{
    va_list args;
    int n;
    va_start(args, format);
    n = vprint(&host_stdout_stream, format, args);
    va_end(args);
    return n;
}

char* getenv(const char* name)
{
    static char value[32768];
    const unsigned long n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? value : NULL;
}

unsigned long strtoul(const char* text, char** end, int base)
{
    unsigned long value = 0;
    (void)base;
    while (*text >= '0' && *text <= '9')
        value = value * 10 + (unsigned long)(*text++ - '0');
    if (end)
        *end = (char*)text;
    return value;
}

int strcmp(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return (unsigned char)*a - (unsigned char)*b;
}

/* The command line split as Microsoft's C runtime splits it: blanks separate,
 * double quotes group, 2n backslashes before a quote give n and the quote groups,
 * 2n+1 give n and a literal quote, other backslashes stand as they are. Text beyond
 * the buffer is dropped. */
static char argument_text[32768];
static size_t argument_used;
static char* arguments[64];

static void emit(char c, size_t times)
{
    while (times-- > 0 && argument_used < sizeof argument_text - 1)
        argument_text[argument_used++] = c;
}

static int split_command_line(const char* line)
{
    int count = 0;
    while (count < (int)(sizeof arguments / sizeof arguments[0]) - 1) {
        int quoted = 0;
        while (*line == ' ' || *line == '\t')
            ++line;
        if (*line == '\0')
            break;
        arguments[count++] = argument_text + argument_used;
        while (*line != '\0' && (quoted || (*line != ' ' && *line != '\t'))) {
            size_t slashes = 0;
            while (line[slashes] == '\\')
                ++slashes;
            if (line[slashes] == '"') {
                emit('\\', slashes / 2);
                if (slashes % 2 == 1)
                    emit('"', 1);
                else
                    quoted = !quoted;
                line += slashes + 1;
            } else if (slashes > 0) {
                emit('\\', slashes);
                line += slashes;
            } else {
                emit(*line++, 1);
            }
        }
        argument_text[argument_used] = '\0';   /* the last byte is kept for this */
        if (argument_used < sizeof argument_text - 1)
            ++argument_used;
    }
    arguments[count] = NULL;
    return count;
}

int main(int argc, char** argv);

/* The entry point lld-link is given (/entry:host_start): what the C runtime's
 * mainCRTStartup would do, as far as main needs it. */
void __stdcall host_start(void)
{
    const int argc = split_command_line(GetCommandLineA());
    ExitProcess((unsigned int)main(argc, arguments));
}
