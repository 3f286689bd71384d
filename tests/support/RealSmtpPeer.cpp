#include "RealSmtpPeer.h"

#include "TestEnv.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

struct AiosmtpdPeer::Child {
    Poco::Pipe in;
    Poco::Pipe out;
    Poco::ProcessHandle handle;

    Child(const std::vector<std::string>& args)
        : handle(Poco::Process::launch(TESSALINE_TEST_PYTHON, args, &in, &out, nullptr))
    {
    }
};

AiosmtpdPeer::AiosmtpdPeer() : AiosmtpdPeer(std::vector<std::string>())
{
}

AiosmtpdPeer::AiosmtpdPeer(const std::vector<std::string>& options)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaline-sink-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make the sink's directory");
    itsDir = pattern;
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
    Poco::Pipe in;
    Poco::Pipe out;
    std::vector<std::string> command = {PeerPath(script)};
    command.insert(command.end(), args.begin(), args.end());
    Poco::ProcessHandle handle = Poco::Process::launch(TESSALINE_TEST_PYTHON, command, &in, &out, nullptr);
    // The scripts read all their input before they write, so writing first cannot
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
    int rc = Reap(handle, std::chrono::seconds(30));
    if (exitCode)
        *exitCode = rc;
    return text.str();
}

}  // namespace test
}  // namespace tessaline
