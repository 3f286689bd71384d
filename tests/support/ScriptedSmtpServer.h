// A scripted SMTP server for tests: listens on 127.0.0.1 on an ephemeral port and
// serves one connection after another in a thread of its own, until it is destroyed
// or its time limit runs out (it then closes everything by itself).
//
// Each step of the dialogue has a script: a list of actions used one per command of
// that step, the last one repeated (so {Reply("250 a"), Reply("550 b")} answers the
// first RCPT with 250 and every later one with 550). An action replies with a text
// (lines separated by "\n"; each goes out ended by CR LF), drops the connection
// without a reply, resets it (an abortive close: the client's next read fails
// rather than ending), sends bytes exactly as given and then drops, or stays silent
// (the connection stays open and nothing more is answered, so the client's time
// limit has to end the wait). The scripts apply to every connection afresh.
//
// The data after a 3xx reply to DATA is read strictly: only CR LF "." CR LF (or "."
// CR LF at the very start) ends it, so a client that sends bare line ends is caught.
// It is read as fast as it comes, or paced (ReadDataInSteps) like a slow receiver:
// the kernel's receive buffer is then kept small, so the client feels the pace.
// What each connection brought is recorded: the command lines exactly as received
// (without their CR LF) and the data bytes up to and including the terminating
// ".\r\n".
//
// TLS is optional (UseTls, before the client connects): a reply to STARTTLS that
// starts with "220" is then followed by the server's side of the handshake, or, in
// implicit mode, the handshake comes before the greeting. Bytes received before a
// handshake are dropped; a failed handshake ends the connection.
#ifndef TESSALINE_TEST_SCRIPTEDSMTPSERVER_H
#define TESSALINE_TEST_SCRIPTEDSMTPSERVER_H

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaline {
namespace test {

class ScriptedSmtpServer {
public:
    enum class Step { Greeting, Helo, Mail, Rcpt, Data, EndOfData, Quit, Other, StartTls, Auth };
    // HELO and EHLO are both Step::Helo; RSET, NOOP and every unknown verb Step::Other.
    // AUTH, and every line that answers a 334 reply, is Step::Auth. Both STARTTLS
    // and AUTH are refused with 502 unless scripted.

    struct Action {
        enum Kind { kReply, kDrop, kReset, kSilent, kRawThenDrop, kRawThenSilent } kind = kReply;
        std::string text;
    };
    static Action Reply(const std::string& text) { return Action{Action::kReply, text}; }
    // Sends bytes exactly as given (half a line, a reply cut short), then drops.
    static Action RawThenDrop(const std::string& bytes) { return Action{Action::kRawThenDrop, bytes}; }
    // Sends bytes exactly as given, then stays silent (a line cut off mid-way).
    static Action RawThenSilent(const std::string& bytes) { return Action{Action::kRawThenSilent, bytes}; }
    static Action Drop() { return Action{Action::kDrop, ""}; }
    static Action Reset() { return Action{Action::kReset, ""}; }
    static Action Silent() { return Action{Action::kSilent, ""}; }

    struct Session {
        std::vector<std::string> commands;   // exact lines, CR LF removed
        std::string data;                    // exact bytes, with the final ".\r\n"
        bool closed = false;                 // the connection has ended
        std::size_t clearCommands = 0;       // how many of the commands came before TLS
        bool handshake = false;              // a TLS handshake completed
        std::string serverName;              // the name the client sent in it (SNI), "" for none
    };

    // Starts listening at once; the thread ends after timeLimit at the latest.
    explicit ScriptedSmtpServer(std::chrono::milliseconds timeLimit = std::chrono::seconds(30));
    ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
    ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;
    ~ScriptedSmtpServer();

    unsigned short Port() const { return itsPort; }

    // Serves TLS with this certificate and key (PEM files); see above.
    void UseTls(const std::string& certFile, const std::string& keyFile, bool implicit = false);

    // Reads the data `step` bytes at a time with `pause` between steps (from the
    // next connection on). A pause longer than the client's time limit is a server
    // that has stopped reading; it reads on afterwards, so what arrived is recorded.
    void ReadDataInSteps(std::size_t step, std::chrono::milliseconds pause);
    // Ends the connection with the action given (Drop or Reset) once `bytes` bytes
    // of the data have come (from the next connection on): a server that fails
    // while the message comes in. What came until then is recorded.
    void EndDataAfter(std::size_t bytes, Action action);

    // Replaces the script of one step; set scripts before the client connects.
    void On(Step step, std::vector<Action> actions);
    void On(Step step, Action action) { On(step, std::vector<Action>{action}); }

    // Waits (at most `wait`) until `count` connections have ended; then returns what
    // every connection so far brought, in the order of connection.
    std::vector<Session> Sessions(std::size_t count = 1,
                                  std::chrono::milliseconds wait = std::chrono::seconds(10));
    // The one connection a test expects, once it has ended (waiting as Sessions
    // does); an empty session, and a failure of the calling test, when there were
    // more or none.
    Session OnlySession();
    // The number of connections accepted so far.
    std::size_t Connections();

private:
    struct Connection;
    void Run();
    void Serve(Connection& connection);
    Action Next(Step step, std::map<Step, std::size_t>& used);
    bool Stopping();

    bool Handshake(Connection& connection);

    struct Listener;
    std::unique_ptr<Listener> itsListener;
    struct Tls;
    std::shared_ptr<Tls> itsTls;
    unsigned short itsPort = 0;
    std::chrono::steady_clock::time_point itsDeadline;

    std::mutex itsMutex;
    std::condition_variable itsChanged;
    std::map<Step, std::vector<Action>> itsScripts;
    std::vector<Session> itsSessions;
    std::size_t itsConnections = 0;
    std::size_t itsDataStep = 0;   // 0: as fast as it comes
    std::chrono::milliseconds itsDataPause{0};
    std::size_t itsDataCut = 0;   // 0: the data is read to its end
    Action itsDataCutAction;
    bool itsStop = false;
    std::thread itsThread;
};

}  // namespace test
}  // namespace tessaline

#endif
