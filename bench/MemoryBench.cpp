// Peak memory of one photo mail operation above the idle process, for bench/run.sh.
//
//   bench_memory build PHOTO        BuildMessage, the whole text handed back
//   bench_memory send PHOTO PORT    SendMail to a server on 127.0.0.1:PORT
//
// Prints "idle_kb=N peak_kb=M": the resident size just before the operation and
// the highest resident size while it ran (the high-water mark is reset first, so
// preparing the mail does not count). Uses the exported classes only, as a host.
#include "NMailServer.h"
#include "PSendTessaline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::atol(line.c_str() + n);
    return -1;
}

// Linux resets VmHWM to the current resident size when "5" is written here.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (!((mode == "build" && argc == 3) || (mode == "send" && argc == 4))) {
        std::cerr << "usage: bench_memory build PHOTO | send PHOTO PORT\n";
        return 2;
    }
    PSendTessaline mail;
    if (!mail.SetHTMLTemplateId(1, true) || !mail.InsertPhoto(PMBString(argv[2]))) {
        std::cerr << "bench_memory: cannot prepare the photo mail with " << argv[2] << "\n";
        return 1;
    }
    mail.SetBody("Greetings from the lake");
    mail.SetTo("Ann <ann@example.org>");
    mail.SetFrom("me@example.org");
    mail.SetSubject("Holidays");
    if (mode == "send")
        NMailServer().SetServer("127.0.0.1", std::strtoul(argv[3], nullptr, 10), 1.0f, 0);
    NMailServer servers;

    ResetPeak();
    const long idle = StatusKb("VmRSS:");
    bool ok;
    if (mode == "build") {
        PMBString text;
        ok = mail.BuildMessage(&text);
    } else {
        ok = mail.SendMail(&servers);
    }
    const long peak = StatusKb("VmHWM:");
    PSendMail::TessalineUnInitialize();
    if (!ok) {
        std::cerr << "bench_memory: " << mail.LastError().Std() << "\n";
        return 1;
    }
    std::cout << "idle_kb=" << idle << " peak_kb=" << peak << "\n";
    return 0;
}
