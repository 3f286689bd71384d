/*
 * Runs the Linux programs and scripts that tests talk to, either once to completion or held for as
 * long as an object lives. Outside Windows they are child processes on Poco pipes; on Windows each
 * becomes a JSON request over a socket, where ConnectToService must come before Ask because it
 * puts the token into the request. A held script signals readiness with its first line and ends
 * when its stdin closes. AiosmtpdPeer builds on such a script and learns of mail and logins from
 * files the server leaves in a shared temporary directory.
 */
#include "RealSmtpPeer.h"

#include "TestEnv.h"

#ifdef _WIN32
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#else
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#endif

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
    // The steady clock keeps the limit right when the system time is changed during a test.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // tryWait gives -1 while the child still runs, so another value is its exit status.
        int rc = handle.tryWait();
        if (rc != -1)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child may end between the last poll and the kill, which can make the kill throw; that is
    // ignored because the wait below collects the child either way.
    try {
        Poco::Process::kill(handle);
    } catch (...) {
    }
    return handle.wait();
}
#endif

// Splits at line feeds and drops them. A final line feed adds no empty entry: "a\nb\n" gives "a"
// and "b", and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

#ifdef _WIN32
// wine starts a Linux program but gives the Windows side neither a handle to wait
// on nor pipes, so the Linux peers are run by tests/peers/peer_service.py, which
// windows.sh runs around ctest and names in TESSALINE_PEER_SERVICE
// (127.0.0.1:PORT:TOKEN). One connection per request: a JSON line, then the bytes
// it announces; the answer likewise.
const char* const kServiceVariable = "TESSALINE_PEER_SERVICE";

// Takes the request by reference because it adds the token to it; the caller then passes the same
// object to Ask on the returned socket.
Poco::Net::StreamSocket ConnectToService(Poco::JSON::Object& request)
{
    const char* value = std::getenv(kServiceVariable);
    const std::string address = value ? value : "";
    const std::size_t tokenAt = address.rfind(':');
    const std::size_t portAt = tokenAt == std::string::npos ? tokenAt : address.rfind(':', tokenAt - 1);
    if (portAt == std::string::npos)
        throw std::runtime_error(std::string("the Linux-side peers (aiosmtpd, the mail readers, openssl) are run by "
                                             "tests/peers/peer_service.py, and ") + kServiceVariable +
                                 (value ? " does not name it" : " is not set") +
                                 ": run the tests through scripts/windows.sh, or by hand as /usr/bin/python3 " +
                                 PeerPath("peer_service.py") + " --allow " + TESSALINE_TEST_OPENSSL + " -- ctest ...");
    request.set("token", address.substr(tokenAt + 1));
    Poco::Net::initializeNetwork();   // WSAStartup, kept to the end of the process
    const Poco::Net::SocketAddress service(address.substr(0, portAt),
                                           static_cast<Poco::UInt16>(std::atoi(address.c_str() + portAt + 1)));
    try {
        Poco::Net::StreamSocket socket(service);
        // Sends small requests at once instead of letting the system hold them back to join them
        // with later bytes.
        socket.setNoDelay(true);
        return socket;
    } catch (const Poco::Exception& e) {
        throw std::runtime_error("the peer service at " + service.toString() + " (" + kServiceVariable +
                                 ") does not answer (it stops after its idle time and its limit): " + e.displayText());
    }
}

void SendAll(Poco::Net::StreamSocket& socket, const std::string& bytes)
{
    // sendBytes takes an int length and may accept fewer bytes than offered, so pieces are capped
    // at 1 MiB and the position moves by what was really sent. An input of 2.5 MiB takes at least
    // three calls.
    for (std::size_t sent = 0; sent < bytes.size();)
        sent += static_cast<std::size_t>(
            socket.sendBytes(bytes.data() + sent, static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20))));
}

// A stream socket may deliver an answer in pieces, so this loops until count bytes are there. A
// count of 0 returns "" without touching the socket.
std::string ReceiveExactly(Poco::Net::StreamSocket& socket, std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t got = 0; got < count;) {
        const int n = socket.receiveBytes(&bytes[got], static_cast<int>(std::min<std::size_t>(count - got, 1 << 20)));
        if (n <= 0)
            throw std::runtime_error("the peer service closed the connection inside its answer");
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

// Sends the request (with `input` behind its line) and reads the answer's line;
// an answer that names an error throws it.
Poco::JSON::Object::Ptr Ask(Poco::Net::StreamSocket& socket, const Poco::JSON::Object& request,
                            const std::string& input, Poco::Timespan limit)
{
    std::ostringstream line;
    request.stringify(line);
    line << '\n';
    // The line and the input go out as one byte sequence. Line feeds within JSON strings are
    // escaped, so the first raw one marks the end of the request.
    SendAll(socket, line.str() + input);
    // The limit holds for a single receive, not for the whole answer, and stays set on the socket
    // for what the caller reads afterwards.
    socket.setReceiveTimeout(limit);
    std::string answer;
    // Reads byte by byte so as to stop exactly behind the line feed. A larger read could swallow
    // output bytes that RunLinuxProgram still has to fetch with ReceiveExactly.
    for (char c = 0; c != '\n';) {
        if (socket.receiveBytes(&c, 1) != 1)
            throw std::runtime_error("the peer service closed the connection without an answer");
        answer += c;
    }
    Poco::JSON::Object::Ptr parsed = Poco::JSON::Parser().parse(answer).extract<Poco::JSON::Object::Ptr>();
    if (parsed->has("error"))
        throw std::runtime_error("the peer service refused: " + parsed->getValue<std::string>("error"));
    return parsed;
}

Poco::JSON::Array::Ptr Words(const std::vector<std::string>& words)
{
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    for (const std::string& word : words)
        array->add(word);
    return array;
}
#endif

}  // namespace

#ifdef _WIN32

struct HeldLinuxProgram::Connection {
    Poco::Net::StreamSocket service;
};

HeldLinuxProgram::HeldLinuxProgram(const std::string& program, const std::vector<std::string>& args)
{
    Poco::JSON::Object request;
    request.set("op", "start");
    request.set("program", program);
    request.set("args", Words(args));
    // The connection is kept in the member because it stands for the program's stdin: letting go
    // of it would end the program.
    itsConnection.reset(new Connection{ConnectToService(request)});
    itsLine = Ask(itsConnection->service, request, "", Poco::Timespan(30, 0))->getValue<std::string>("line");
}

// The service closes the connection once the program has ended.
HeldLinuxProgram::~HeldLinuxProgram()
{
    try {
        // Closes only the sending half, so the end of the program can still be seen as the end of
        // the stream on the receiving half.
        itsConnection->service.shutdownSend();
        itsConnection->service.setReceiveTimeout(Poco::Timespan(10, 0));
        char byte;
        // Discards further bytes until the stream ends. A receive that times out throws, and the
        // catch below keeps that from leaving the destructor.
        while (itsConnection->service.receiveBytes(&byte, 1) > 0) {
        }
        itsConnection->service.close();
    } catch (const Poco::Exception&) {
    }
}

// The script runs on the Linux side with its stdin held by the service connection:
// closing our side closes its stdin, and it stops.
struct HeldPeerScript::Child {
    HeldLinuxProgram program;
};

HeldPeerScript::HeldPeerScript(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {PeerPath(script)};
    all.insert(all.end(), args.begin(), args.end());
    // The inner braces construct the program in place, as HeldLinuxProgram cannot be copied.
    itsChild.reset(new Child{{TESSALINE_TEST_PYTHON, all}});
    itsLine = itsChild->program.FirstLine();
}

// Defined here, where Child is complete, because unique_ptr needs the full type to delete it.
HeldPeerScript::~HeldPeerScript() = default;

std::string RunLinuxProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input, int* exitCode, bool withErrors)
{
    Poco::JSON::Object request;
    request.set("op", "run");
    request.set("program", program);
    request.set("args", Words(args));
    // Announces how many bytes follow the request line, since the connection stays open and cannot
    // mark the end of the input by closing.
    request.set("stdin", input.size());
    request.set("merge_stderr", withErrors);
    request.set("seconds", 60);
    Poco::Net::StreamSocket service = ConnectToService(request);
    // Waits longer than the 60 seconds granted to the program, so that the answer to one that uses
    // its full time can still arrive.
    Poco::JSON::Object::Ptr answer = Ask(service, request, input, Poco::Timespan(90, 0));
    // The two outputs lie back to back behind the answer's line, stdout first, so they must be
    // read in this order and with exactly the announced lengths.
    const std::string out = ReceiveExactly(service, answer->getValue<std::size_t>("stdout"));
    std::cerr << ReceiveExactly(service, answer->getValue<std::size_t>("stderr"));
    if (exitCode)
        *exitCode = answer->getValue<int>("rc");
    return out;
}

#else

// Members are initialised in the order of declaration: both pipes must stand before handle, whose
// launch uses them.
struct HeldPeerScript::Child {
    Poco::Pipe in;
    Poco::Pipe out;
    Poco::ProcessHandle handle;

    Child(const std::vector<std::string>& args)
        : handle(Poco::Process::launch(TESSALINE_TEST_PYTHON, args, &in, &out, nullptr))
    {
    }
};

HeldPeerScript::HeldPeerScript(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {PeerPath(script)};
    all.insert(all.end(), args.begin(), args.end());
    itsChild.reset(new Child(all));
    Poco::PipeInputStream out(itsChild->out);
    // Blocks until the script has written a line, which is how the constructor waits for
    // readiness. It fails when stdout ends without a byte.
    if (!std::getline(out, itsLine)) {
        // A constructor that throws gets no destructor call, so the child has to be stopped and
        // collected here.
        itsChild->in.close();
        Reap(itsChild->handle, std::chrono::seconds(5));
        throw std::runtime_error(script + " ended before it said it was ready");
    }
}

HeldPeerScript::~HeldPeerScript()
{
    itsChild->in.close();   // the script stops when its stdin closes
    Reap(itsChild->handle, std::chrono::seconds(5));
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
    // Gives the program the end of its input; one that reads to the end would otherwise wait
    // forever.
    in.close();
    Poco::PipeInputStream from(out);
    std::ostringstream text;
    // Reads to the end before waiting for the exit, because a program whose output overfills the
    // pipe blocks until someone reads it.
    text << from.rdbuf();
    int rc = Reap(handle, std::chrono::seconds(60));
    if (exitCode)
        *exitCode = rc;
    return text.str();
}

#endif

AiosmtpdPeer::AiosmtpdPeer(const std::vector<std::string>& options)
{
    itsDir = MakeTemporaryDirectory("tessaline-sink-");
    std::vector<std::string> args = {itsDir, "120"};
    args.insert(args.end(), options.begin(), options.end());
    try {
        itsChild.reset(new HeldPeerScript("smtp_sink.py", args));
    } catch (const std::runtime_error&) {
        itsChild.reset();
    }
    // atoi gives 0 for text that does not start with a number, so a first line such as "4025" is
    // the port, while an error text counts as a failed start and is put into the exception.
    if (!itsChild || (itsPort = static_cast<unsigned short>(std::atoi(itsChild->FirstLine().c_str()))) == 0)
        throw std::runtime_error("smtp_sink.py did not start (is python3-aiosmtpd installed?)" +
                                 (itsChild ? ": " + itsChild->FirstLine() : std::string()));
}

AiosmtpdPeer::~AiosmtpdPeer()
{
    // The server must have stopped before its directory goes, or it could still write there. The
    // error_code overload keeps a failed removal from throwing.
    itsChild.reset();
    std::error_code ec;
    fs::remove_all(itsDir, ec);
}

AiosmtpdPeer::AiosmtpdPeer() : AiosmtpdPeer(std::vector<std::string>())
{
}

// Polls the directory until at least one message is there or two seconds are over. It does not
// wait for further messages, so a test expecting several may get only those saved so far.
std::vector<ReceivedMail> AiosmtpdPeer::Received()
{
    std::vector<std::string> stems;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        // Each pass lists the directory anew, so names from an earlier pass must go.
        stems.clear();
        for (const auto& entry : fs::directory_iterator(itsDir))
            if (entry.path().extension() == ".eml")
                stems.push_back(entry.path().stem().string());
        if (!stems.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Directory order is unspecified; the order of arrival comes from sorting the file names as
    // text.
    std::sort(stems.begin(), stems.end());
    std::vector<ReceivedMail> mails;
    for (const std::string& stem : stems) {
        ReceivedMail mail;
        // The first line is the sender and the rest are recipients: three lines give one sender
        // and two recipients. An empty envelope leaves both fields empty.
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
    // Without a log file the result is an empty list, not an error.
    return fs::exists(log) ? Lines(ReadFile(log)) : std::vector<std::string>();
}

std::string RunPeerScript(const std::string& script, const std::string& input, int* exitCode)
{
    return RunPeerScript(script, {}, input, exitCode);
}

std::string RunPeerScript(const std::string& script, const std::vector<std::string>& args, const std::string& input,
                          int* exitCode)
{
    // The interpreter is the program that runs, so the script's path has to be its first argument,
    // ahead of the script's own.
    std::vector<std::string> command = {PeerPath(script)};
    command.insert(command.end(), args.begin(), args.end());
    return RunLinuxProgram(TESSALINE_TEST_PYTHON, command, input, exitCode);
}

}  // namespace test
}  // namespace tessaline
