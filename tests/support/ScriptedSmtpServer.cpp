/*
 * Plays an SMTP server on a loopback port in its own thread, answers each protocol step with a
 * scripted action and records what the client sent. Run accepts one connection at a time and gives
 * it to Serve, which maps lines to steps and performs the next action of each; Connection buffers
 * the bytes, and Handshake moves it to TLS. itsMutex guards the stop flag, scripts, settings and
 * session records shared with the test's thread, and itsChanged announces a closed connection.
 * Scripts and settings take effect when the server next reads them, so a test should make them
 * before its client connects.
 */
#include "ScriptedSmtpServer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>

#include <openssl/ssl.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace tessaline {
namespace test {

namespace {

// Windows sockets work only after WSAStartup, which Poco's initializeNetwork counts;
// a test may start the server before the library has made that call. The use is
// kept to the end of the process. Elsewhere the call does nothing.
Poco::Net::ServerSocket LoopbackListener()
{
    Poco::Net::initializeNetwork();
    // Port 0 lets the system pick a free port, which the constructor reads back.
    return Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0));
}

// Short slices let the thread notice the stop flag and the deadline promptly.
const Poco::Timespan kSlice(0, 50 * 1000);

ScriptedSmtpServer::Step StepOf(const std::string& line)
{
    using Step = ScriptedSmtpServer::Step;
    // "MAIL FROM:<a>" gives "MAIL". CR and LF are in the set because ReadLine keeps a bare LF, so
    // "QUIT\n" still counts as QUIT. An empty line gives an empty verb and ends as Other.
    std::string verb = line.substr(0, line.find_first_of(" :\r\n"));
    // toupper is undefined for negative values, hence the unsigned char for bytes above 127.
    std::transform(verb.begin(), verb.end(), verb.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (verb == "HELO" || verb == "EHLO") return Step::Helo;
    if (verb == "MAIL") return Step::Mail;
    if (verb == "RCPT") return Step::Rcpt;
    if (verb == "DATA") return Step::Data;
    if (verb == "QUIT") return Step::Quit;
    if (verb == "STARTTLS") return Step::StartTls;
    if (verb == "AUTH") return Step::Auth;
    return Step::Other;
}

// One action per step is enough, because Next repeats the last one. STARTTLS and AUTH are refused
// like unknown commands until a test scripts them with On.
std::map<ScriptedSmtpServer::Step, std::vector<ScriptedSmtpServer::Action>> DefaultScripts()
{
    using S = ScriptedSmtpServer;
    return {
        {S::Step::Greeting, {S::Reply("220 scripted.test ESMTP ready")}},
        {S::Step::Helo, {S::Reply("250 scripted.test")}},
        {S::Step::Mail, {S::Reply("250 2.1.0 Ok")}},
        {S::Step::Rcpt, {S::Reply("250 2.1.5 Ok")}},
        {S::Step::Data, {S::Reply("354 End data with <CR><LF>.<CR><LF>")}},
        {S::Step::EndOfData, {S::Reply("250 2.0.0 Ok: queued")}},
        {S::Step::Quit, {S::Reply("221 2.0.0 Bye")}},
        {S::Step::Other, {S::Reply("502 5.5.2 Error: command not recognized")}},
        {S::Step::StartTls, {S::Reply("502 5.5.2 Error: command not recognized")}},
        {S::Step::Auth, {S::Reply("502 5.5.2 Error: command not recognized")}},
    };
}

}  // namespace

struct ScriptedSmtpServer::Listener {
    Poco::Net::ServerSocket socket;
};

// Holds the context together with the name its callback reports. It is shared by pointer, so a
// handshake under way keeps its own copy alive when UseTls installs another.
struct ScriptedSmtpServer::Tls {
    Poco::Net::Context::Ptr context;
    bool implicit = false;
    std::string serverName;   // of the handshake under way; connections are served one at a time

    static int NoteServerName(SSL* ssl, int*, void* tls)
    {
        // The name is null when the client sent none, which is stored as an empty string.
        // Returning OK lets the handshake go on either way.
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        static_cast<Tls*>(tls)->serverName = name ? name : "";
        return SSL_TLSEXT_ERR_OK;
    }
};

// One accepted connection with the bytes received but not consumed yet.
struct ScriptedSmtpServer::Connection {
    Poco::Net::StreamSocket socket;
    std::string pending;
    // An index into itsSessions, because a reference would dangle when that vector grows.
    std::size_t session = 0;

    // Reads more bytes (at most `most`, when not 0); false when the peer closed, the
    // read failed or the owner stops.
    bool Fill(ScriptedSmtpServer& owner, std::size_t most = 0)
    {
        // Exceptions end here as false. One that left the server's thread would terminate the
        // whole test program.
        try {
            while (!owner.Stopping()) {
                // Bytes TLS has decrypted already do not show in a poll of the socket.
                if (socket.available() <= 0 && !socket.poll(kSlice, Poco::Net::Socket::SELECT_READ))
                    continue;
                char buffer[4096];
                // A most of 1000 reads up to 1000 bytes; 0, or 4096 and above, reads up to the
                // full buffer.
                const std::size_t size = most && most < sizeof buffer ? most : sizeof buffer;
                int n = socket.receiveBytes(buffer, static_cast<int>(size));
                if (n <= 0)
                    return false;
                pending.append(buffer, static_cast<std::size_t>(n));
                return true;
            }
        } catch (...) {
        }
        return false;
    }

    // A line ended by LF. CR LF is removed; a bare LF is kept, so it shows in the record.
    bool ReadLine(ScriptedSmtpServer& owner, std::string& line)
    {
        std::size_t lf;
        // Bytes behind the LF stay in pending, so commands sent together are served one by one
        // without another read. An unfinished last line is not returned when the connection ends.
        while ((lf = pending.find('\n')) == std::string::npos)
            if (!Fill(owner))
                return false;
        line = pending.substr(0, lf + 1);
        pending.erase(0, lf + 1);
        // "QUIT\r\n" has 6 bytes and shrinks to 4.
        if (line.size() >= 2 && line[line.size() - 2] == '\r')
            line.resize(line.size() - 2);
        return true;
    }

    // The data up to and including the strict terminator; with a step, `step`
    // bytes at most between pauses; with a cut, false once that many bytes came
    // without it.
    bool ReadData(ScriptedSmtpServer& owner, std::string& data, std::size_t step = 0,
                  std::chrono::milliseconds pause = std::chrono::milliseconds(0), std::size_t cut = 0)
    {
        // Bytes that arrived together with the DATA line count towards the first step.
        std::size_t sinceStep = pending.size();
        // Each search starts where the last one could not have matched, so a
        // message of many megabytes is scanned once, not once per read.
        std::size_t searched = 0;
        for (;;) {
            std::size_t end = std::string::npos;
            // An empty message has its dot line at the very start, since the CR LF before it went
            // with the DATA line.
            if (pending.compare(0, 3, ".\r\n") == 0)
                end = 3;
            else {
                // The terminator has five bytes, so at most four of them can already be here.
                // After 1000 bytes without a match the next search starts at 996 and still finds
                // one split between two reads.
                std::size_t at = pending.find("\r\n.\r\n", searched);
                if (at != std::string::npos)
                    end = at + 5;
                else if (pending.size() > 4)
                    searched = pending.size() - 4;
            }
            if (end != std::string::npos) {
                data = pending.substr(0, end);
                // What follows the terminator stays in pending as the next command.
                pending.erase(0, end);
                return true;
            }
            // Tested after the terminator, so a message already complete wins over the cut. Data
            // may be longer than cut, because a read can overshoot it.
            if (cut && pending.size() >= cut) {
                data = pending;
                pending.clear();
                return false;
            }
            if (step && sinceStep >= step) {
                const auto until = std::chrono::steady_clock::now() + pause;
                // Sleeps in pieces of 10 ms so that a long pause does not hold up the destructor's
                // join.
                while (std::chrono::steady_clock::now() < until && !owner.Stopping())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                sinceStep = 0;
            }
            const std::size_t before = pending.size();
            // sinceStep is below step here, so the difference is at least 1; a 0 would mean no
            // limit to Fill. With a step of 1000 and 600 bytes counted, at most 400 are read.
            if (!Fill(owner, step ? step - sinceStep : 0)) {
                data = pending;   // what came before the connection ended
                pending.clear();
                return false;
            }
            sinceStep += pending.size() - before;
        }
    }

    // Turns LF into CR LF and ends the last line too: "250-a\n250 b" goes out as "250-a\r\n250
    // b\r\n". The text should not end in LF itself, or an empty line follows.
    bool Send(const std::string& text)
    {
        std::string wire;
        std::size_t start = 0;
        for (;;) {
            std::size_t nl = text.find('\n', start);
            wire += text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            wire += "\r\n";
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
        return SendBytes(wire);
    }

    // A linger time of 0 makes the close that follows abortive.
    void ResetOnClose()
    {
        // This only sets the option; the connection is reset at the close in Run, after Serve has
        // returned.
        try {
            socket.setLinger(true, 0);
        } catch (...) {
        }
    }

    bool SendBytes(const std::string& wire)
    {
        try {
            const char* p = wire.data();
            std::size_t left = wire.size();
            while (left > 0) {
                // One call may take only part of the bytes, so the loop goes on from where it
                // stopped.
                int n = socket.sendBytes(p, static_cast<int>(left));
                if (n <= 0)
                    return false;
                p += n;
                left -= static_cast<std::size_t>(n);
            }
            return true;
        } catch (...) {
            return false;
        }
    }
};

ScriptedSmtpServer::ScriptedSmtpServer(std::chrono::milliseconds timeLimit)
    : itsListener(new Listener{LoopbackListener()}),
      itsDeadline(std::chrono::steady_clock::now() + timeLimit),
      itsScripts(DefaultScripts())
{
    // The port is read before the thread starts, and the thread starts last because Run uses the
    // other members at once.
    itsPort = itsListener->socket.address().port();
    itsThread = std::thread([this] { Run(); });
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    {
        // The thread sees the flag at its next check of Stopping. The join is needed because the
        // thread works on this object's members.
        std::lock_guard<std::mutex> lock(itsMutex);
        itsStop = true;
    }
    itsThread.join();
}

void ScriptedSmtpServer::UseTls(const std::string& certFile, const std::string& keyFile, bool implicit)
{
    static std::once_flag once;
    std::call_once(once, [] { Poco::Net::initializeSSL(); });
    auto tls = std::make_shared<Tls>();
    // Poco takes the key before the certificate, the reverse of this method's parameters.
    // VERIFY_NONE means that no client certificate is demanded.
    tls->context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, keyFile, certFile, "",
                                          Poco::Net::Context::VERIFY_NONE);
    tls->implicit = implicit;
    SSL_CTX_set_tlsext_servername_callback(tls->context->sslContext(), &Tls::NoteServerName);
    // OpenSSL keeps a bare pointer here, so the Tls object must outlive each handshake; Handshake
    // holds a shared_ptr for that time.
    SSL_CTX_set_tlsext_servername_arg(tls->context->sslContext(), tls.get());
    std::lock_guard<std::mutex> lock(itsMutex);
    itsTls = tls;
}

bool ScriptedSmtpServer::Handshake(Connection& c)
{
    std::shared_ptr<Tls> tls;
    {
        std::lock_guard<std::mutex> lock(itsMutex);
        tls = itsTls;
    }
    // Without UseTls, a script that answers STARTTLS with 220 ends the connection here.
    if (!tls)
        return false;
    try {
        // Bounds each wait for handshake bytes, since the stop flag is not looked at until the
        // handshake returns.
        c.socket.setReceiveTimeout(Poco::Timespan(10, 0));
        // Clears the name of the connection before, so it cannot be recorded for this one.
        tls->serverName.clear();
        Poco::Net::SecureStreamSocket secure = Poco::Net::SecureStreamSocket::attach(c.socket, tls->context);
        secure.completeHandshake();
        // From here the same reading and writing code runs through TLS.
        c.socket = secure;
        // Drops bytes the client sent in clear behind STARTTLS, so they are not taken for commands
        // received under TLS.
        c.pending.clear();
    } catch (...) {
        return false;
    }
    std::lock_guard<std::mutex> lock(itsMutex);
    itsSessions[c.session].handshake = true;
    itsSessions[c.session].serverName = tls->serverName;
    return true;
}

// Call this before the client connects. The step and pause are read at each DATA command, but a
// connection already accepted keeps its buffer size.
void ScriptedSmtpServer::ReadDataInSteps(std::size_t step, std::chrono::milliseconds pause)
{
    // Accepted connections inherit the size, and only a small buffer makes the
    // pace reach the client: the kernel would otherwise take megabytes for us.
    itsListener->socket.setReceiveBufferSize(64 * 1024);
    std::lock_guard<std::mutex> lock(itsMutex);
    itsDataStep = step;
    itsDataPause = pause;
}

// A bytes value of 0 turns the cut off. Only a kReset action changes how the connection ends;
// other kinds give a plain close and their text is not sent.
void ScriptedSmtpServer::EndDataAfter(std::size_t bytes, Action action)
{
    std::lock_guard<std::mutex> lock(itsMutex);
    itsDataCut = bytes;
    itsDataCutAction = action;
}

// Replaces the step's whole script. Use counts belong to the connection, so a change in the middle
// of one goes on from the count reached.
void ScriptedSmtpServer::On(Step step, std::vector<Action> actions)
{
    std::lock_guard<std::mutex> lock(itsMutex);
    itsScripts[step] = std::move(actions);
}

bool ScriptedSmtpServer::Stopping()
{
    std::lock_guard<std::mutex> lock(itsMutex);
    // Passing the deadline counts as a stop, so a client that hangs cannot keep the thread
    // running.
    return itsStop || std::chrono::steady_clock::now() >= itsDeadline;
}

ScriptedSmtpServer::Action ScriptedSmtpServer::Next(Step step, std::map<Step, std::size_t>& used)
{
    std::lock_guard<std::mutex> lock(itsMutex);
    const std::vector<Action>& script = itsScripts[step];
    if (script.empty())
        return Drop();
    // The last action repeats: a script of two gives the indexes 0, 1, 1, 1. The size is not 0
    // here, so the subtraction cannot wrap.
    std::size_t i = std::min(used[step]++, script.size() - 1);
    return script[i];
}

// Returns a copy of all sessions once count of them are closed or the wait runs out. A timeout is
// not reported, so the caller has to check the size and the closed flags.
std::vector<ScriptedSmtpServer::Session> ScriptedSmtpServer::Sessions(std::size_t count,
                                                                      std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(itsMutex);
    itsChanged.wait_for(lock, wait, [&] {
        return std::count_if(itsSessions.begin(), itsSessions.end(),
                             [](const Session& s) { return s.closed; }) >= static_cast<long>(count);
    });
    return itsSessions;
}

ScriptedSmtpServer::Session ScriptedSmtpServer::OnlySession()
{
    std::vector<Session> sessions = Sessions();
    // A failed EXPECT does not stop the test, so a usable value must still come back: an empty
    // Session for none, the newest for several.
    EXPECT_EQ(sessions.size(), 1u) << "connections to the scripted server";
    return sessions.empty() ? Session() : sessions.back();
}

std::size_t ScriptedSmtpServer::Connections()
{
    std::lock_guard<std::mutex> lock(itsMutex);
    return itsConnections;
}

void ScriptedSmtpServer::Run()
{
    while (!Stopping()) {
        Connection connection;
        try {
            if (!itsListener->socket.poll(kSlice, Poco::Net::Socket::SELECT_READ))
                continue;
            connection.socket = itsListener->socket.acceptConnection();
        } catch (...) {
            // A failed poll or accept costs only that attempt; the server goes on listening.
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(itsMutex);
            ++itsConnections;
            // The index is taken under the same lock that adds the record, so the two belong
            // together.
            connection.session = itsSessions.size();
            itsSessions.emplace_back();
        }
        // A second client waits in the listen queue until this one has been served.
        Serve(connection);
        try {
            connection.socket.close();
        } catch (...) {
        }
        {
            std::lock_guard<std::mutex> lock(itsMutex);
            // Set after the socket is closed, so a test that sees the flag has the session's final
            // record.
            itsSessions[connection.session].closed = true;
        }
        itsChanged.notify_all();
    }
    try {
        itsListener->socket.close();
    } catch (...) {
    }
}

void ScriptedSmtpServer::Serve(Connection& c)
{
    // Counted per connection, so each client starts the scripts from their first action.
    std::map<Step, std::size_t> used;
    // Once set, lines are still read and recorded but get no reply. Message text sent in that
    // state is recorded as commands, because no 3xx reply opened the data phase.
    bool silent = false;
    // Carries out the next action of a step; false when the connection is to end now.
    // *sent receives the reply text ("" when none went out).
    auto perform = [&](Step step, std::string* sent) {
        // Emptied first, so that a silent step does not leave an earlier 334 or 3xx reply for the
        // checks below.
        sent->clear();
        if (silent)
            return true;
        Action a = Next(step, used);
        if (a.kind == Action::kDrop)
            return false;
        if (a.kind == Action::kReset) {
            c.ResetOnClose();
            return false;
        }
        if (a.kind == Action::kRawThenDrop) {
            // Sent byte for byte without an added CR LF, which allows broken or partial replies.
            c.SendBytes(a.text);
            return false;
        }
        if (a.kind == Action::kSilent || a.kind == Action::kRawThenSilent) {
            if (a.kind == Action::kRawThenSilent)
                c.SendBytes(a.text);
            silent = true;
            return true;
        }
        *sent = a.text;
        // After the reply to QUIT this is false even when sending worked, which ends the
        // connection.
        return c.Send(a.text) && step != Step::Quit;
    };

    bool implicitTls;
    {
        std::lock_guard<std::mutex> lock(itsMutex);
        implicitTls = itsTls && itsTls->implicit;
    }
    if (implicitTls && !Handshake(c))
        return;
    std::string sent;
    if (!perform(Step::Greeting, &sent))
        return;
    std::string line;
    bool secure = implicitTls;
    while (c.ReadLine(*this, line)) {
        {
            std::lock_guard<std::mutex> lock(itsMutex);
            itsSessions[c.session].commands.push_back(line);
            // The STARTTLS line itself counts as clear, since secure changes only after the
            // handshake.
            if (!secure)
                itsSessions[c.session].clearCommands++;
        }
        // After a 334 the next line is the client's answer to the challenge, not a command. With
        // an Auth script of 334, 334, 235, "AUTH LOGIN" takes the first reply, the user name the
        // second and the password the third.
        Step step = sent.compare(0, 3, "334") == 0 ? Step::Auth : StepOf(line);
        if (!perform(step, &sent))
            return;
        if (step == Step::StartTls && sent.compare(0, 3, "220") == 0) {
            if (!Handshake(c))
                return;
            secure = true;
            continue;
        }
        // Only a reply beginning with 3 opens the data phase. After a refusal such as 554 the
        // client's next line is a command again.
        if (step != Step::Data || sent.empty() || sent[0] != '3')
            continue;
        std::string data;
        std::size_t dataStep;
        std::chrono::milliseconds pause;
        std::size_t cut;
        Action cutAction;
        {
            // Copied out because ReadData calls Stopping, which locks the same mutex; holding it
            // across the read would deadlock.
            std::lock_guard<std::mutex> lock(itsMutex);
            dataStep = itsDataStep;
            pause = itsDataPause;
            cut = itsDataCut;
            cutAction = itsDataCutAction;
        }
        bool complete = c.ReadData(*this, data, dataStep, pause, cut);
        {
            std::lock_guard<std::mutex> lock(itsMutex);
            // Appended, so several messages of one session follow each other with their
            // terminators. Data cut short is recorded as well.
            itsSessions[c.session].data += data;
        }
        // Data shorter than cut means that the client left or the server is stopping, and then the
        // close stays a plain one.
        if (!complete && cut && data.size() >= cut && cutAction.kind == Action::kReset)
            c.ResetOnClose();
        if (!complete || !perform(Step::EndOfData, &sent))
            return;
    }
}

}  // namespace test
}  // namespace tessaline
