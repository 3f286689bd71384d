// Reading a clientConfig with expat's callbacks: the path of open elements tells
// where a text belongs, so an element we do not know, wherever it stands, is
// passed over with everything inside it.
#include "discovery/ClientConfig.h"

#ifndef TESSALINE_NO_EXPAT
#include <expat.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace tessaline {
namespace discovery {

#ifndef TESSALINE_NO_EXPAT

namespace {

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for a negative char, which a
    // byte of a UTF-8 letter can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void Replace(std::string& text, const std::string& placeholder, const std::string& value)
{
    // Each search goes on behind the inserted value. A value that holds the placeholder itself
    // would otherwise be filled in again without end.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

std::string MethodWord(const std::string& written)
{
    const std::string word = Lower(written);
    // "plain" here names a way to log in and becomes "password"; as a socketType the same word
    // means no encryption (see Finish).
    if (word == "password-cleartext" || word == "plain")
        return "password";
    if (word == "password-encrypted" || word == "secure")
        return "password-encrypted";
    return word;   // "oauth2", "none", "ntlm", ...
}

// The server being read, with what it still lacks.
struct Draft {
    std::string host;
    // Port and socketType stay as written until Finish judges them, so that its reasons can quote
    // them and the elements may come in any order.
    std::string port;
    std::string socketType;
    std::string user;
    std::vector<std::string> methods;
};

// The state of one document, handed to the callbacks as user data. Start opens an element, OnText
// gathers its text, End files that text by its path, and Finish turns a draft into a server or a
// reason for skipping it.
struct Reader {
    std::string address;
    std::string localPart;
    std::string domain;
    std::vector<std::string> path;   // the open elements, outermost first
    std::string text;                // of the innermost open element
    bool inSmtpServer = false;
    Draft draft;
    ClientConfig result;
    std::string refusal;             // set: stop reading, the document is not one of ours

    std::string Filled(std::string value) const
    {
        Replace(value, "%EMAILADDRESS%", address);
        Replace(value, "%EMAILLOCALPART%", localPart);
        Replace(value, "%EMAILDOMAIN%", domain);
        return value;
    }

    // Whether the open elements are exactly these, below clientConfig.
    bool At(std::initializer_list<const char*> names) const
    {
        // path[0] is the root, which Start checks, so there must be one more open element than
        // names: two names need a path of three.
        if (path.size() != names.size() + 1)
            return false;
        std::size_t i = 1;
        for (const char* n : names)
            if (path[i++] != n)
                return false;
        return true;
    }

    void Start(const char* name, const char** attributes)
    {
        // The element must be on the path before At is asked about it; End likewise takes it off
        // only after its own tests.
        path.emplace_back(name);
        text.clear();
        if (path.size() == 1) {
            if (path[0] != "clientConfig") {
                refusal = "not a clientConfig document (its root element is " + path[0] + ")";
                // Returning does not stop expat: the rest of the current piece still reaches these
                // methods, and ParseClientConfig then throws the servers away.
                return;
            }
            // The attributes are name and value in turn, closed by a null. A root without a
            // version is read, "1.2" passes by its "1.", and "2.0" is refused.
            for (const char** a = attributes; a[0]; a += 2)
                if (std::strcmp(a[0], "version") == 0 && std::strncmp(a[1], "1.", 2) != 0)
                    refusal = std::string("clientConfig version ") + a[1] + " is not understood (1.1 and 1.2 are)";
            return;
        }
        if (At({"emailProvider", "outgoingServer"})) {
            // False comes first, so a server without a type attribute is passed over. The new
            // draft below keeps one server's values out of the next.
            inSmtpServer = false;
            for (const char** a = attributes; a[0]; a += 2)
                if (std::strcmp(a[0], "type") == 0)
                    inSmtpServer = Lower(a[1]) == "smtp";
            draft = Draft();
        }
    }

    void End()
    {
        const std::string value = Trimmed(text);
        text.clear();
        // The size is tested first because path[3], the leaf below outgoingServer, exists only at
        // that depth.
        if (inSmtpServer && path.size() == 4 && At({"emailProvider", "outgoingServer", path[3].c_str()})) {
            const std::string& leaf = path[3];
            if (leaf == "hostname")
                draft.host = Lower(Filled(value));
            else if (leaf == "port")
                draft.port = value;
            else if (leaf == "socketType")
                draft.socketType = value;
            else if (leaf == "username")
                draft.user = Filled(value);
            else if (leaf == "authentication" && !value.empty())
                draft.methods.push_back(MethodWord(value));
        } else if (inSmtpServer && At({"emailProvider", "outgoingServer"})) {
            Finish();
            inSmtpServer = false;
        } else if (path.size() >= 3 && path[path.size() - 2] == "oAuth2" &&
                   (At({"oAuth2", path.back().c_str()}) || At({"emailProvider", "oAuth2", path.back().c_str()}))) {
            // These values belong to the document and not to one server, so they skip the draft. A
            // repeated element overwrites the earlier one.
            const std::string& leaf = path.back();
            if (leaf == "issuer")
                result.oauth.issuer = value;
            else if (leaf == "scope")
                result.oauth.scope = value;
            else if (leaf == "authURL")
                result.oauth.authUrl = value;
            else if (leaf == "tokenURL")
                result.oauth.tokenUrl = value;
        }
        path.pop_back();
    }

    void Finish()
    {
        ConfigServer server;
        server.host = draft.host;
        server.user = draft.user;
        server.methods = draft.methods;
        const std::string type = Lower(draft.socketType);
        // With at most five digits stoul can neither throw nor overflow. "99999" is converted and
        // fails the range test below; "+25" and an empty port become 0, which stands for no port.
        const bool digits = !draft.port.empty() && draft.port.size() <= 5 &&
                            std::all_of(draft.port.begin(), draft.port.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
        const unsigned long port = digits ? std::stoul(draft.port) : 0;
        if (server.host.empty()) {
            result.skipped.push_back("an outgoingServer without a hostname");
            return;
        }
        if (port == 0 || port > 65535) {
            result.skipped.push_back("outgoingServer " + server.host + ": port '" + draft.port + "' is not a port");
            return;
        }
        server.port = static_cast<unsigned short>(port);
        if (type == "ssl" || type == "tls")
            server.security = smtp::Security::Tls;
        else if (type == "starttls")
            server.security = smtp::Security::StartTls;
        else if (type == "plain")
            server.security = smtp::Security::None;
        else {
            result.skipped.push_back("outgoingServer " + server.host + ": socketType '" + draft.socketType +
                                     "' is not known");
            return;
        }
        result.servers.push_back(server);
    }
};

extern "C" void OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    static_cast<Reader*>(data)->Start(name, attributes);
}

extern "C" void OnEnd(void* data, const XML_Char*)
{
    static_cast<Reader*>(data)->End();
}

extern "C" void OnText(void* data, const XML_Char* text, int length)
{
    // expat may deliver one text in several calls and does not end it with a null, so each piece
    // is appended by its length.
    static_cast<Reader*>(data)->text.append(text, static_cast<std::size_t>(length));
}

struct ParserDeleter {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

ClientConfig ParseClientConfig(const std::string& document, const std::string& address)
{
    Reader reader;
    reader.address = address;
    // The last "@" splits the address, since a quoted local part may hold one too. Without any,
    // the whole text is the local part and the domain is empty.
    const std::size_t at = address.rfind('@');
    reader.localPart = at == std::string::npos ? address : address.substr(0, at);
    reader.domain = at == std::string::npos ? std::string() : address.substr(at + 1);

    // The encoding given here overrides the one the document declares. reader is declared before
    // the parser, so it outlives the parser that points to it.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        reader.result.problem = "the XML parser cannot start";
        return reader.result;
    }
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // Fed in pieces that an int can count, so a document of any size is read whole.
    constexpr std::size_t kPiece = 1 << 20;
    std::size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t length = std::min(kPiece, document.size() - offset);
        // This tells expat that the document ends, which makes an element left open an error. A
        // document of 2.5 MiB goes in as 1, 1 and 0.5 MiB with the flag set on the third; an empty
        // one still gets its single pass and fails for want of a root.
        const bool last = offset + length == document.size();
        status = XML_Parse(parser.get(), document.data() + offset, static_cast<int>(length), last);
        offset += length;
        if (!reader.refusal.empty())
            break;
    } while (status == XML_STATUS_OK && offset < document.size());
    if (!reader.refusal.empty()) {
        reader.result.servers.clear();
        reader.result.problem = reader.refusal;
    } else if (status != XML_STATUS_OK) {
        // Servers read before the fault are dropped, so a document cut short does not pass for a
        // complete one.
        reader.result.servers.clear();
        reader.result.problem = std::string("not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(parser.get())) +
                                " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get()));
    } else if (reader.result.servers.empty()) {
        // The reasons for skipping join the problem only here; beside a usable server they stay in
        // skipped alone.
        reader.result.problem = "no usable outgoing SMTP server in the clientConfig";
        for (const std::string& s : reader.result.skipped)
            reader.result.problem += "; " + s;
    }
    return reader.result;
}

std::string XmlLibraryVersion()
{
    // Asked of the library at run time, so it names the expat in use and not the headers compiled
    // against.
    const XML_Expat_Version v = XML_ExpatVersionInfo();
    return "expat " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.micro);
}

#else

std::string XmlLibraryVersion()
{
    return "expat: not in this build";
}

// A Windows build made before scripts/windows.sh built expat.
ClientConfig ParseClientConfig(const std::string&, const std::string&)
{
    // The outcome has the form of a failed read, a problem text and no server added, so callers
    // need no separate case for this build.
    ClientConfig result;
    result.problem = "this build reads no clientConfig (it was made without expat)";
    return result;
}

#endif

}  // namespace discovery
}  // namespace tessaline
