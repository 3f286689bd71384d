#include "RealSmtpPeer.h"

#include "TestEnv.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace tessaline {
namespace test {

namespace {

std::string PeerPath(const std::string& script)
{
    return std::string(TESSALINE_TEST_PEERS) + "/" + script;
}

#ifndef _WIN32
// Waits for the child for at most `limit`, then kills it; the child never outlives
// the test that started it.
int Reap(Poco::ProcessHandle& handle, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int rc = handle.tryWait();
        if (rc != -1)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    try {
        Poco::Process::kill(handle);
    } catch (...) {
    }
    return handle.wait();
}
#endif

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

#ifdef _WIN32
// A word for /bin/sh, quoted whatever it holds.
std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Starts a shell script on the Linux side; nothing comes back to wait for.
void StartOnLinuxSide(const std::string& script)
{
    Poco::Process::launch("/bin/sh", {"-c", script});
}

// Until the file exists (its writer renames it into place when complete).
bool WaitForFile(const std::string& path, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
#endif

}  // namespace

#ifdef _WIN32

// The sink on the Linux side: its stdin is a FIFO it holds open itself (so it
// never sees an end), its port line goes to a file, and it is stopped by its
// process id; it stops by itself after 120 seconds as everywhere.
struct AiosmtpdPeer::Child {
    std::string control;
    std::string pid;
};

AiosmtpdPeer::AiosmtpdPeer(const std::vector<std::string>& options)
{
    itsDir = MakeTemporaryDirectory("tessaline-sink-");
    itsChild.reset(new Child);
    itsChild->control = MakeTemporaryDirectory("tessaline-sink-control-");
    const std::string c = itsChild->control;
    std::string command = Quoted(TESSALINE_TEST_PYTHON) + " " + Quoted(PeerPath("smtp_sink.py")) + " " +
                          Quoted(itsDir) + " 120";
    for (const std::string& option : options)
        command += " " + Quoted(option);
    StartOnLinuxSide("mkfifo " + Quoted(c + "/stdin") + " && echo $$ > " + Quoted(c + "/pid.part") + " && mv " +
                     Quoted(c + "/pid.part") + " " + Quoted(c + "/pid") + " && exec " + command + " <> " +
                     Quoted(c + "/stdin") + " > " + Quoted(c + "/stdout") + " 2> " + Quoted(c + "/stderr"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::string out;
    while ((out = ReadFile(c + "/stdout")).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (WaitForFile(c + "/pid", std::chrono::seconds(1)))
        itsChild->pid = Lines(ReadFile(c + "/pid")).front();
    if ((itsPort = static_cast<unsigned short>(std::atoi(out.c_str()))) == 0) {
        if (!itsChild->pid.empty())
            StartOnLinuxSide("kill " + itsChild->pid);
        throw std::runtime_error("smtp_sink.py did not start on the Linux side (is python3-aiosmtpd installed?): " +
                                 ReadFile(c + "/stderr"));
    }
}

AiosmtpdPeer::~AiosmtpdPeer()
{
    if (!itsChild->pid.empty())
        StartOnLinuxSide("kill " + itsChild->pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::error_code ec;
    fs::remove_all(itsDir, ec);
    fs::remove_all(itsChild->control, ec);
}

std::string RunLinuxProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input, int* exitCode, bool withErrors)
{
    const std::string dir = MakeTemporaryDirectory("tessaline-run-");
    WriteFile(dir + "/in", input);
    std::string command = "timeout 60 " + Quoted(program);
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    command += " < " + Quoted(dir + "/in") + " > " + Quoted(dir + "/out") +
               (withErrors ? " 2>&1" : " 2> " + Quoted(dir + "/err"));
    StartOnLinuxSide(command + "; echo $? > " + Quoted(dir + "/rc.part") + " && mv " + Quoted(dir + "/rc.part") + " " +
                     Quoted(dir + "/rc"));
    const bool ended = WaitForFile(dir + "/rc", std::chrono::seconds(70));
    const std::string out = ReadFile(dir + "/out");
    if (!withErrors)
        std::cerr << ReadFile(dir + "/err");
    const int rc = ended ? std::atoi(ReadFile(dir + "/rc").c_str()) : -1;
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (exitCode)
        *exitCode = rc;
    return out;
}

#else

struct AiosmtpdPeer::Child {
    Poco::Pipe in;
    Poco::Pipe out;
    Poco::ProcessHandle handle;

    Child(const std::vector<std::string>& args)
        : handle(Poco::Process::launch(TESSALINE_TEST_PYTHON, args, &in, &out, nullptr))
    {
    }
};

AiosmtpdPeer::AiosmtpdPeer(const std::vector<std::string>& options)
{
    itsDir = MakeTemporaryDirectory("tessaline-sink-");
    std::vector<std::string> args = {PeerPath("smtp_sink.py"), itsDir, "120"};
    args.insert(args.end(), options.begin(), options.end());
    itsChild.reset(new Child(args));
    Poco::PipeInputStream out(itsChild->out);
    std::string line;
    if (!std::getline(out, line) || (itsPort = static_cast<unsigned short>(std::atoi(line.c_str()))) == 0) {
        itsChild->in.close();
        Reap(itsChild->handle, std::chrono::seconds(5));
        throw std::runtime_error("smtp_sink.py did not start (is python3-aiosmtpd installed?)");
    }
}

AiosmtpdPeer::~AiosmtpdPeer()
{
    itsChild->in.close();   // the sink stops when its stdin closes
    Reap(itsChild->handle, std::chrono::seconds(5));
    std::error_code ec;
    fs::remove_all(itsDir, ec);
}

std::string RunLinuxProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input, int* exitCode, bool withErrors)
{
    Poco::Pipe in;
    Poco::Pipe out;
    Poco::ProcessHandle handle = Poco::Process::launch(program, args, &in, &out, withErrors ? &out : nullptr);
    // The programs read all their input before they write, so writing first cannot
    // dead-lock on a full pipe.
    {
        Poco::PipeOutputStream to(in);
        to.write(input.data(), static_cast<std::streamsize>(input.size()));
        to.flush();
    }
    in.close();
    Poco::PipeInputStream from(out);
    std::ostringstream text;
    text << from.rdbuf();
    int rc = Reap(handle, std::chrono::seconds(60));
    if (exitCode)
        *exitCode = rc;
    return text.str();
}

#endif

AiosmtpdPeer::AiosmtpdPeer() : AiosmtpdPeer(std::vector<std::string>())
{
}

std::vector<ReceivedMail> AiosmtpdPeer::Received()
{
    std::vector<std::string> stems;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        stems.clear();
        for (const auto& entry : fs::directory_iterator(itsDir))
            if (entry.path().extension() == ".eml")
                stems.push_back(entry.path().stem().string());
        if (!stems.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(stems.begin(), stems.end());
    std::vector<ReceivedMail> mails;
    for (const std::string& stem : stems) {
        ReceivedMail mail;
        std::vector<std::string> envelope = Lines(ReadFile(itsDir + "/" + stem + ".envelope"));
        if (!envelope.empty()) {
            mail.mailFrom = envelope.front();
            mail.recipients.assign(envelope.begin() + 1, envelope.end());
        }
        mail.data = ReadFile(itsDir + "/" + stem + ".eml");
        mails.push_back(std::move(mail));
    }
    return mails;
}

std::vector<std::string> AiosmtpdPeer::Logins()
{
    const std::string log = itsDir + "/auth.log";
    return fs::exists(log) ? Lines(ReadFile(log)) : std::vector<std::string>();
}

std::string RunPeerScript(const std::string& script, const std::string& input, int* exitCode)
{
    return RunPeerScript(script, {}, input, exitCode);
}

std::string RunPeerScript(const std::string& script, const std::vector<std::string>& args, const std::string& input,
                          int* exitCode)
{
    std::vector<std::string> command = {PeerPath(script)};
    command.insert(command.end(), args.begin(), args.end());
    return RunLinuxProgram(TESSALINE_TEST_PYTHON, command, input, exitCode);
}

}  // namespace test
}  // namespace tessaline
