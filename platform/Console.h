// The console of an interactive program: a question whose answer is not shown,
// whether standard error is a terminal and how wide, Ctrl-C as a request, and
// standard streams that carry a message's bytes unchanged.
// Inline because its only user is the command-line host, which links nothing but
// the exported classes. Not installed.
#ifndef TESSALINE_PLATFORM_CONSOLE_H
#define TESSALINE_PLATFORM_CONSOLE_H

#include <csignal>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace tessaline {
namespace platform {

// Asks on the terminal with echo off and appends the line typed to answer. Only
// when standard input is a terminal: a program fed through a pipe must not stop
// to ask someone who is not there. False when there is no terminal to ask.
inline bool AskHidden(const std::string& prompt, std::string& answer)
{
#ifdef _WIN32
    if (!_isatty(_fileno(stdin)))
        return false;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &saved))
        return false;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    bool ok = SetConsoleMode(in, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT) != 0;
    char c = 0;
    DWORD got = 0;
    while (ok && ReadConsoleA(in, &c, 1, &got, nullptr) && got == 1 && c != '\n')
        if (c != '\r')
            answer += c;
    c = 0;
    SetConsoleMode(in, saved);
    std::fputs("\n", stderr);
    return ok;
#else
    if (!isatty(STDIN_FILENO))
        return false;
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0)
        return false;
    termios saved;
    if (tcgetattr(tty, &saved) != 0) {
        close(tty);
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    bool ok = write(tty, prompt.data(), prompt.size()) == static_cast<ssize_t>(prompt.size()) &&
              tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
    char c;
    while (ok && read(tty, &c, 1) == 1 && c != '\n')
        answer += c;
    c = 0;
    tcsetattr(tty, TCSAFLUSH, &saved);
    close(tty);
    return ok;
#endif
}

// Makes the C stream given (stdin or stdout) carry bytes as they are: on Windows
// its text mode would turn every LF into CR LF on the way out, and CR LF into LF
// on the way in, changing a message that must stay as it is. Call it before the
// first byte passes.
inline void MakeBinary(std::FILE* stream)
{
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

// Whether standard input is a terminal, where a person types what is read.
inline bool StdinIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) == 1;
#endif
}

// Whether standard error is a terminal (a console), where a line may be redrawn.
inline bool StderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

// The width of the terminal on standard error in columns; 80 when unknown.
inline int TerminalColumns()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

// While an object lives, the first Ctrl-C only sets Requested(); a second one ends
// the program as Ctrl-C always does. Blocking calls that the first interrupts go
// on. One object at a time.
class InterruptRequest {
public:
    InterruptRequest()
    {
        Flag() = 0;
#ifdef _WIN32
        SetConsoleCtrlHandler(OnControl, TRUE);
#else
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGINT, &action, &itsPrevious);
#endif
    }
    ~InterruptRequest()
    {
#ifdef _WIN32
        SetConsoleCtrlHandler(OnControl, FALSE);
#else
        sigaction(SIGINT, &itsPrevious, nullptr);
#endif
    }
    InterruptRequest(const InterruptRequest&) = delete;
    InterruptRequest& operator=(const InterruptRequest&) = delete;

    static bool Requested() { return Flag() != 0; }

private:
    static volatile std::sig_atomic_t& Flag()
    {
        static volatile std::sig_atomic_t flag = 0;
        return flag;
    }
#ifdef _WIN32
    // Runs on a thread of its own; FALSE passes the second Ctrl-C to the default,
    // which ends the process.
    static BOOL WINAPI OnControl(DWORD type)
    {
        if (type != CTRL_C_EVENT || Flag())
            return FALSE;
        Flag() = 1;
        return TRUE;
    }
#else
    static void OnSignal(int) { Flag() = 1; }
    struct sigaction itsPrevious;
#endif
};

}  // namespace platform
}  // namespace tessaline

#endif
