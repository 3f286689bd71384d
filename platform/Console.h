// The console of an interactive program: a question whose answer is not shown.
// Inline because its only user is the command-line host, which links nothing but
// the exported classes. Not installed.
#ifndef TESSALINE_PLATFORM_CONSOLE_H
#define TESSALINE_PLATFORM_CONSOLE_H

#include <string>

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <fcntl.h>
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

}  // namespace platform
}  // namespace tessaline

#endif
