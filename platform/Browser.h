// Opening an address in the user's browser, for the command-line host's sign-in.
// Inline because its only user is the command-line host, which links nothing but
// the exported classes. Not installed.
#ifndef TESSALINE_PLATFORM_BROWSER_H
#define TESSALINE_PLATFORM_BROWSER_H

#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace tessaline {
namespace platform {

// Starts the browser on url without waiting for it: the program named by $BROWSER
// where it is set (its first entry where it lists several, ":"-separated; "%s" in
// it stands for the address, else the address goes last), else the desktop's
// opener (xdg-open; on Windows the shell's handler). False when none could be
// started; the address is then for the user to open by hand.
inline bool OpenInBrowser(const std::string& url)
{
#ifdef _WIN32
    const char* browser = std::getenv("BROWSER");
    if (!browser || !*browser) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, &wide[0], n);
        return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr,
                                                       SW_SHOWNORMAL)) > 32;
    }
#else
    const char* browser = std::getenv("BROWSER");
#endif
    std::string command = browser && *browser ? browser : "xdg-open";
    command = command.substr(0, command.find(':'));
    std::vector<std::string> words;
    bool placed = false;
    for (std::size_t at = 0; at < command.size();) {
        const std::size_t end = command.find(' ', at);
        std::string word = command.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? command.size() : end + 1;
        if (word.empty())
            continue;
        const std::size_t mark = word.find("%s");
        if (mark != std::string::npos) {
            word.replace(mark, 2, url);
            placed = true;
        }
        words.push_back(word);
    }
    if (words.empty())
        return false;
    if (!placed)
        words.push_back(url);
#ifdef _WIN32
    std::string line;
    for (const std::string& w : words)
        line += (line.empty() ? "" : " ") + std::string("\"") + w + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
#else
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
#endif
}

}  // namespace platform
}  // namespace tessaline

#endif
