// tessaline: send photo mails and manage the mail settings from the command line.
#include "ExitStatus.h"
#include "Options.h"

#include "TessalineVersion.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Turns a command line into one call of a command handler and that handler's result into the
// program's exit status. A table maps each command's name to its usage text and its handler; main
// answers the help and version requests itself, looks the first argument up in the table and
// passes the remaining arguments on. A handler reports its outcome either by the status it returns
// or by throwing, and main turns what it catches into one line on standard error and a status. The
// table is built once and shared by the lookup, the help output and the suggestion for a mistyped
// name.
struct Subcommand {
    // Printed as it stands, with nothing added, so the text must end with its own newline.
    std::string usage;
    // Gets the arguments after the command's name, so element 0 is already the handler's own: for
    // "server show" it is "show". The int it returns becomes the exit status unchanged.
    std::function<int(const std::vector<std::string>&)> run;
};

// Kept by hand beside the table in Subcommands(): a command added only there runs but is not
// listed here, and one listed only here is answered as unknown. The exit statuses are likewise
// spelled out as numbers, so a change to the constants the handlers return has to be repeated in
// this text.
const char kOverview[] =
    "usage: tessaline COMMAND [OPTIONS]\n"
    "       tessaline --version\n"
    "\n"
    "Commands:\n"
    "  send       send a plain, HTML or photo mail through the stored server\n"
    "  queue      list, send or drop the mails waiting to be sent later\n"
    "  preview    turn a saved message (.eml) into a page a browser shows\n"
    "  server     show, set, probe or remove the stored SMTP server\n"
    "  login      sign in with OAuth 2.0 and keep the sign-in in the system's keychain\n"
    "  logout     remove the password and sign-in kept in the system's keychain\n"
    "  prefs      list, read or change the preference tree\n"
    "  template   check that a template follows the template format\n"
    "  scramble   scramble a text with the library's key\n"
    "  unscramble read a scrambled text back\n"
    "\n"
    "'tessaline COMMAND --help' describes one command; --version shows the versions of\n"
    "the program, the library and the libraries it runs with.\n"
    "\n"
    "Exit status (sysexits.h): 0 done, 64 usage, 65 bad message data, 66 a file\n"
    "cannot be read, 69 no server answers or it refuses for good, 73 cannot write,\n"
    "75 temporary failure (try again later), 77 login refused, 78 bad settings,\n"
    "130 cancelled.\n";

// The program's version is the one it was built as; the library's is that of the
// library file actually loaded, which a host may have replaced.
void PrintVersion()
{
    // The first version is a macro, fixed when the program is compiled; the second is asked of the
    // library by a call at run time, which is why the two can differ. The component text goes out
    // last with no newline added, so it has to bring its own line ends.
    std::cout << "tessaline " << TESSALINE_PROGRAM_VERSION << "\n"
              << "library Tessaline " << TessalineVersion() << "\n"
              << TessalineComponentVersions();
}

// Hands out a reference to one table, not a copy. main compares an iterator from one call with
// end() from another, which is valid only because both calls give the same map.
const std::map<std::string, Subcommand>& Subcommands()
{
    // Built on the first call and kept until the program ends. Each entry is the name, then the
    // usage and the handler in the order Subcommand declares them. The usage texts are literals
    // and do not follow the code: ServerCommand, for one, takes the options of "server set" from
    // the settings table, so an option added there is accepted at once but shows in the help only
    // when it is written here too. The two scramble entries share one function, and their lambdas
    // supply the flag that tells the directions apart.
    static const std::map<std::string, Subcommand> table = {
        {"send",
         {"usage: tessaline send --to ADDRESSES --from ADDRESS [--subject TEXT] [--cc ADDRESSES]\n"
          "                      [--bcc ADDRESSES] [--each] [--text TEXT | --text-file FILE]\n"
          "                      [--photo PHOTO]... [--template ID] [--html] [--eml FILE]\n"
          "                      [--verbose] [--photo-size small|medium|large|original]\n"
          "                      [--keep-location] [--photo-as-is] [--no-text-part] [--queue]\n"
          "                      [--max-mail-size SIZE] [--estimate]\n"
          "       tessaline send --message FILE|- [--to ADDRESSES] [--from ADDRESS] [--remove-bcc]\n"
          "                      [--verbose]\n"
          "\n"
          "Sends one message through the stored server, over one connection. --to, --cc and\n"
          "--bcc may be given more than once; each adds its addresses. With --each every --to\n"
          "recipient gets a mail of their own (its To names only them), all over one\n"
          "connection, each outcome on a line; the status is 0 only when all were sent, 1\n"
          "when some were\n"
          "(--each takes no --cc, --bcc or --eml).\n"
          "With --photo: a photo mail made from template ID (default 1), the photo and the\n"
          "template's decorations inside the message. The photo goes out upright, its\n"
          "long edge at most 640 (small), 1280 (medium), 2048 (large, the default) pixels\n"
          "or as taken (original), and without the position where it was taken unless\n"
          "--keep-location is given; the photo file itself is never changed.\n"
          "--photo-as-is sends the file byte for byte instead (not turned, scaled, checked\n"
          "or stripped of anything).\n"
          "--photo given again makes an album: the photos in order, each its own part,\n"
          "their names in the text part. An album larger than the smallest of\n"
          "--max-mail-size (bytes, or K or M: 5M), the stored server's \"Maximum mail size\n"
          "(KB)\" and the server's stated SIZE goes as several mails, \" (1/3)\" ... after the\n"
          "subject; a photo too large for any mail on its own is refused before anything is\n"
          "sent. --estimate prints the number of mails and each one's size, and sends\n"
          "nothing. --eml FILE writes a split album to FILE, FILE-2, FILE-3 ... (the\n"
          "number before the extension).\n"
          "With --html and no photo: an HTML mail\n"
          "from the template. Otherwise a plain text message. The text comes from --text,\n"
          "--text-file, or standard input; in an HTML or photo mail it shows as typed, line\n"
          "breaks kept; an HTML or photo mail also carries the text as a plain text part,\n"
          "which readers without HTML show, unless --no-text-part is given.\n"
          "--eml FILE writes the exact message to FILE\n"
          "instead of sending it (no connection is made); --eml - writes it to standard\n"
          "output.\n"
          "--queue stores the finished message in the send-later queue instead of sending\n"
          "it (no connection is made); 'tessaline queue send' sends it.\n"
          "--verbose shows the SMTP conversation on standard error (the login's\n"
          "secrets as [hidden], the message as its size). On a terminal a bar shows how far the\n"
          "message has got; Ctrl-C cancels the send (exit status 130) and the server\n"
          "delivers nothing.\n"
          "When the stored server names a user, the password comes from the environment\n"
          "variable TESSALINE_SMTP_PASSWORD, from the system's keychain where one is kept\n"
          "there (server set --remember-password), or is asked on the terminal without echo. An\n"
          "OAuth 2.0 access token in TESSALINE_SMTP_TOKEN is used instead where the server\n"
          "takes one (OAUTHBEARER or XOAUTH2, inside TLS only); getting the token is up to\n"
          "you (your provider's tools).\n"
          "--message FILE (- for standard input) sends a finished message, a DKIM-signed\n"
          "one say, as it is: line ends made CR LF, nothing else changed, so a signature\n"
          "still verifies. The envelope is --to and --from, or without them the message's\n"
          "To, Cc and Bcc fields and its From address. The Bcc field then goes out too\n"
          "(every recipient reads it) unless --remove-bcc takes it out, which breaks a\n"
          "signature that covers it.\n",
          tool::SendCommand}},
        {"queue",
         {"usage: tessaline queue list\n"
          "       tessaline queue send [--all] [ID...]\n"
          "       tessaline queue drop ID...\n"
          "\n"
          "list shows each waiting message: its number, age, recipients, tries, next try and\n"
          "why the last try did not send it. send sends what is due through the stored server\n"
          "(--all: every message not refused for good, whatever its delay; each ID given is\n"
          "made due first, one refused for good included). drop removes messages for good.\n"
          "send exits with 0 when nothing is left waiting, 75 when a message waits for a\n"
          "retry, 69 when one was refused for good (it stays until dropped or sent again).\n"
          "What the queue promises and how it retries: " TESSALINE_DOC_DIR "/queue.md.\n",
          tool::QueueCommand}},
        {"preview",
         {"usage: tessaline preview MESSAGE.eml -o PAGE.html\n"
          "\n"
          "Writes a page that shows the message's header fields and its HTML, every \"cid:\"\n"
          "picture in place, as the recipient will see it; a plain message shows as text.\n"
          "The page loads nothing from anywhere: the remote addresses the message names are\n"
          "listed, not fetched. Any file gives a page; what the message gets wrong is shown\n"
          "in a note, with the part as it stands.\n",
          tool::PreviewCommand}},
        {"server",
         {"usage: tessaline server show\n"
          "       tessaline server set ADDRESS PORT PRIORITY [--security none|starttls|tls]\n"
          "                            [--user NAME] [--ca-file FILE] [--proxy URL]\n"
          "                            [--remember-password] [--oauth-client-id ID]\n"
          "                            [--oauth-authorization-url URL] [--oauth-token-url URL]\n"
          "                            [--oauth-device-url URL] [--oauth-scope SCOPE]\n"
          "       tessaline server probe\n"
          "       tessaline server clean\n"
          "       tessaline server discover ADDRESS [--store [--yes]] [--ca-file FILE] [--verbose]\n"
          "\n"
          "show prints the stored server; probe tells whether it answers, going as far as\n"
          "a send goes before the login (TLS and the certificate check included), and\n"
          "names the step that fails; set stores a server (replacing the stored one,\n"
          "settings left out included; a relative --ca-file is stored absolute); clean\n"
          "removes it.\n"
          "--security starttls upgrades the connection before anything else is sent (port\n"
          "587), tls speaks TLS from the first byte (port 465); either fails rather than\n"
          "send in the clear. The server's certificate must be trusted by the system or by\n"
          "--ca-file FILE (PEM) and name ADDRESS. --user NAME logs in; the password is not\n"
          "stored (see 'tessaline send --help') unless --remember-password is given: then it\n"
          "is read once (on the terminal without echo, or the first line of standard input\n"
          "when that is not a terminal) and kept in the system's keychain (the Secret\n"
          "Service, the Windows Credential Manager), never in the preference tree; send and\n"
          "queue send use it from then on. 'tessaline logout' removes it.\n"
          "--oauth-client-id ID (your program's, registered with the provider), the three\n"
          "endpoint URLs (https) and --oauth-scope are what 'tessaline login' signs in with;\n"
          "the endpoints and scope of the largest providers need not be given.\n"
          "--proxy URL connects through a proxy: socks5://[USER@]HOST[:PORT] (SOCKS5, the\n"
          "server's name resolved here), socks5h://... (resolved by the proxy) or\n"
          "http://[USER@]HOST[:PORT] (HTTP CONNECT); ports 1080 and 80 when left out. Its\n"
          "password is never stored: it comes from TESSALINE_PROXY_PASSWORD. Without --proxy,\n"
          "ALL_PROXY (or all_proxy) is used, a password allowed in its URL, unless NO_PROXY\n"
          "(or no_proxy) names the server.\n"
          "discover finds the server for an e-mail address (the provider's autoconfig\n"
          "documents, the public database, MX, SRV, a guess), probes each one and prints\n"
          "them best first, one per line, tab-separated: source, host, port, security,\n"
          "user, login methods, \"confirm\" or \"ok\", the probe's verdict. Exit 0 when one\n"
          "passed its probe, 69 when none was found or none passed. --store stores the best\n"
          "(as set does, user included); one marked \"confirm\" only with --yes (else 78).\n"
          "--ca-file FILE trusts FILE for the HTTPS fetches, the probes and what is stored;\n"
          "--verbose shows every source asked and what it gave. The DNS servers asked are\n"
          "the setting \"Tessaline/Server discovery\" \"DNS servers\", else\n"
          "TESSALINE_DNS_SERVERS (IP[:PORT],...), else the system's.\n",
          tool::ServerCommand}},
        {"login",
         {"usage: tessaline login [--device] [--time-limit SECONDS]\n"
          "\n"
          "Signs the stored server's user in with OAuth 2.0 and keeps the sign-in (its\n"
          "refresh token) in the system's keychain; send and queue send then log in with\n"
          "it (XOAUTH2 or OAUTHBEARER), renewing the access token by themselves. The\n"
          "address to open is printed and opened with $BROWSER, else the desktop's\n"
          "browser; the answer comes back to this program on 127.0.0.1. --device signs in\n"
          "without a browser here: open the address printed on any device and enter the\n"
          "code. The endpoints, client ID and scope are the server's (see 'tessaline\n"
          "server --help'); the endpoints and scope of the largest providers are known,\n"
          "the client ID is always yours. Waits up to --time-limit seconds (300).\n",
          tool::LoginCommand}},
        {"logout",
         {"usage: tessaline logout\n"
          "\n"
          "Removes what the system's keychain keeps for the stored server's user (the\n"
          "password kept by 'server set --remember-password', the sign-in kept by 'login').\n",
          tool::LogoutCommand}},
        {"prefs",
         {"usage: tessaline prefs list [SECTION/PATH]\n"
          "       tessaline prefs get SECTION/PATH KEY\n"
          "       tessaline prefs set SECTION/PATH KEY VALUE [--integer]\n"
          "\n"
          "Section paths start below \"Corvane\", for example \"Tessaline/Mail SMTP server\".\n"
          "The tree is the file named by CORVANE_PREFERENCES, or\n"
          "~/.config/corvane/preferences.sqlite3.\n",
          tool::PrefsCommand}},
        {"template",
         {"usage: tessaline template check FILE...\n"
          "\n"
          "Checks each HTML template as the library reads it: its marker comments, the\n"
          "lines each one needs around it, and their order (" TESSALINE_DOC_DIR "/templates.md).\n"
          "Prints each problem with its line; the exit status is 1 when a template has one.\n",
          tool::TemplateCommand}},
        {"scramble",
         {"usage: tessaline scramble TEXT\n"
          "\n"
          "Prints TEXT scrambled with the library's key, in hexadecimal.\n",
          [](const std::vector<std::string>& a) { return tool::ScrambleCommand(a, true); }}},
        {"unscramble",
         {"usage: tessaline unscramble HEX\n"
          "\n"
          "Prints the text that 'tessaline scramble' turned into HEX.\n",
          [](const std::vector<std::string>& a) { return tool::ScrambleCommand(a, false); }}},
    };
    // The map is static, so the reference and the iterators taken from it stay valid for the whole
    // of main, through the handler's run and the help output.
    return table;
}

}  // namespace

// The order of the checks matters: the empty command line is dealt with first, because everything
// after it reads args[0]; then the requests that need no command, then the lookup, then a
// command's help, and only then the command itself.
int main(int argc, char** argv)
{
    // Starts at argv + 1 to leave the program's own name out, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only the first argument is looked at here, so "help send" prints the general overview, while
    // "send --help" passes on to the command's own usage below. The test for empty stands first,
    // and the short-circuit keeps args[0] from being read when there is none.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // Help that was asked for is output and goes to standard output, where it can be piped; a
        // call without a command is a mistake, so the same text goes to standard error and leaves
        // standard output empty.
        std::fputs(kOverview, args.empty() ? stderr : stdout);
        // The same distinction for a calling script: success for a request, the usage status for a
        // missing command.
        return args.empty() ? tool::kUsage : tool::kSuccess;
    }
    // Counts only as the first argument; after a command's name, --version is passed to that
    // command like any other argument.
    if (args[0] == "--version" || args[0] == "-V") {
        PrintVersion();
        return tool::kSuccess;
    }
    // The whole name has to match, case included: neither "Send" nor "serv" finds an entry. The
    // iterator is kept, since both the help and the run below use it.
    auto it = Subcommands().find(args[0]);
    if (it == Subcommands().end()) {
        // The suggestion needs the bare names, so the map's keys are copied out. They come in the
        // map's sorted order, from "login" to "unscramble", not in the order the table is written.
        std::vector<std::string> commands;
        for (const auto& [name, subcommand] : Subcommands())
            commands.push_back(name);
        // An empty result means that no name is worth suggesting; the message then leaves the "did
        // you mean" part out and still points to the list of commands.
        const std::string nearest = tool::Nearest(args[0], commands);
        // Goes to standard error, so a script that reads the command's output does not take the
        // message for a result.
        std::cerr << "tessaline: unknown command '" << args[0] << "'"
                  << (nearest.empty() ? "" : "; did you mean '" + nearest + "'?")
                  << " ('tessaline --help' lists the commands)\n";
        return tool::kUsage;
    }
    // A copy without the command's name; args itself stays whole because the error messages below
    // still name args[0]. For "server set ADDRESS 587 10" the handler gets four elements, the verb
    // and its three values, which is the count ServerCommand checks for "set".
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Looked for before the handler runs and at any position, so the help needs no otherwise
    // complete command line: "server set --help" prints the usage instead of complaining about the
    // missing ADDRESS, and nothing is stored.
    for (const std::string& a : rest)
        if (a == "--help" || a == "-h") {
            std::cout << it->second.usage;
            return 0;
        }
    // Catching here also makes sure that the stack is unwound: the handler's local objects, such
    // as the InterruptRequest in Discover, are destroyed before the error line is printed. The
    // handlers are tried from top to bottom, so the general std::exception has to stay last.
    try {
        // A status that is not success need not come with an exception: "server probe" with no
        // stored server prints its line and returns the configuration status, which passes through
        // here as it is.
        return it->second.run(rest);
    } catch (const tool::UsageError& e) {
        // One line the user can act on; the whole usage would bury it.
        std::cerr << "tessaline " << args[0] << ": " << e.what() << " ('tessaline " << args[0]
                  << " --help' shows the usage)\n";
        return tool::kUsage;
    } catch (const tool::Failure& e) {
        std::cerr << "tessaline " << args[0] << ": error: " << e.what() << "\n";
        // The status was chosen where the failure was thrown, since only that place knows its
        // kind: "server set" throws kCannotCreate when the settings cannot be written, and
        // Discover throws kConfig for a proxy from the environment that is not accepted.
        return e.status;
    } catch (const std::exception& e) {
        std::cerr << "tessaline " << args[0] << ": error: " << e.what() << "\n";
        // Reached by standard exceptions that no handler turned into a usage error or a failure,
        // running out of memory for example. They carry no status of their own, so they all share
        // this one.
        return tool::kSoftware;
    }
}
