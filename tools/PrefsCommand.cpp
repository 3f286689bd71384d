// tessaline prefs and tessaline scramble/unscramble.
#include "ExitStatus.h"
#include "Options.h"

#include "NPrefSection.h"
#include "PParamEncryption.h"
#include "SMTPServerSettings.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace tool {
namespace {

// "Tessaline/Mail SMTP server" below the host's root section "Corvane".
NPrefSection SectionAt(const std::string& path)
{
    NPrefSection section(1, "Corvane");
    std::string::size_type start = 0;
    while (start < path.size()) {
        std::string::size_type slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        // Empty parts are skipped, so "/a//b/" leads to the same section as "a/b", and an empty
        // path stays at the root.
        if (slash > start)
            section = section.SubSection(path.substr(start, slash - start));
        start = slash + 1;
    }
    return section;
}

// The row of a setting of the stored server (path its section's, key its entry);
// nullptr for any other entry.
const SMTPServerSetting* ServerSetting(const std::string& path, const std::string& key)
{
    const std::string::size_type first = path.find_first_not_of('/');
    const std::string::size_type last = path.find_last_not_of('/');
    // The slashes at both ends go before the comparison: List, started at the root with an empty
    // path, builds paths that begin with "/". A path of slashes alone becomes empty.
    const std::string trimmed = first == std::string::npos ? std::string() : path.substr(first, last - first + 1);
    return trimmed == SMTPServerSettingsSection() ? FindSMTPServerSetting(PMBString(key)) : nullptr;
}

bool Hidden(const std::string& path, const std::string& key)
{
    // An entry that is no setting of the stored server has no row and so is shown.
    const SMTPServerSetting* s = ServerSetting(path, key);
    return s && s->secret;
}

// Prints the entries of a section, then goes down into each subsection with two more spaces of
// indent. The path has to grow along with the section, since Hidden finds the secret settings by
// path and key, not by the section object.
void List(const NPrefSection& section, const std::string& path, const std::string& indent)
{
    for (const NPrefSection::Entry& e : section.Entries()) {
        std::cout << indent << e.key << " = ";
        if (Hidden(path, e.key))
            std::cout << "[hidden]\n";
        else if (e.isInteger)
            std::cout << e.integer << " (integer)\n";
        else
            std::cout << '"' << e.text << "\"\n";
    }
    for (const std::string& name : section.SubSectionNames()) {
        std::cout << indent << "[" << name << "]\n";
        List(section.SubSection(name), path + "/" + name, indent + "  ");
    }
}

// prefs writes what it is told, a setting of the stored server too (a script may
// mean to store what a delivery refuses); but the type is the setting's own, and a
// value its row refuses is said so.
bool AsInteger(const std::string& path, const std::string& key, const std::string& value, bool integer)
{
    const SMTPServerSetting* s = ServerSetting(path, key);
    // Outside the stored server's section no type is known, so the --integer switch decides.
    if (!s)
        return integer;
    const bool number = s->type == SMTPServerSetting::kNumber;
    if (integer && !number)
        throw UsageError("\"" + key + "\" is a text entry: leave out --integer");
    // A refused value gets a note on standard error and no exception, so the caller goes on to
    // store it.
    const std::string why = SMTPServerSettingProblem(*s, PMBString(value));
    if (!why.empty())
        std::cerr << "tessaline prefs: note: \"" << key << "\" " << why << "; a delivery will refuse it\n";
    // A number setting is stored as an integer even without --integer.
    return number;
}

}  // namespace

int PrefsCommand(const std::vector<std::string>& args)
{
    Options o(args, {}, {"integer"});
    const auto& p = o.Positional();
    if (p.empty())
        throw UsageError("say list, get or set");
    const std::string& verb = p[0];
    if (verb == "list") {
        if (p.size() > 2)
            throw UsageError("list takes at most a section path");
        NPrefSection section = SectionAt(p.size() == 2 ? p[1] : "");
        // Printed before the section is looked for, so this line appears even when the command
        // then fails with status 1.
        std::cout << "# " << NPrefSection::StoreFile() << "\n";
        if (!section.Exists())
            throw Failure("no section " + (p.size() == 2 ? p[1] : std::string("Corvane")), kNo);
        List(section, p.size() == 2 ? p[1] : "", "");
        return 0;
    }
    if (verb == "get") {
        if (p.size() != 3)
            throw UsageError("get needs SECTION/PATH KEY");
        for (const NPrefSection::Entry& e : SectionAt(p[1]).Entries())
            if (e.key == p[2]) {
                // A secret that exists gives "[hidden]" and status 0, so a script can still tell
                // it from an absent entry, which gives status 1. Other values come bare, without
                // the quotes or "(integer)" that list adds.
                if (Hidden(p[1], e.key))
                    std::cout << "[hidden]\n";
                else if (e.isInteger)
                    std::cout << e.integer << "\n";
                else
                    std::cout << e.text << "\n";
                return 0;
            }
        throw Failure("no entry '" + p[2] + "' in " + p[1], kNo);
    }
    if (verb == "set") {
        if (p.size() != 4)
            throw UsageError("set needs SECTION/PATH KEY VALUE");
        NPrefSection section = SectionAt(p[1]);
        // Both AsInteger and ParseNumber can throw, and both run before the entry is set, so a
        // usage error leaves the stored value as it was.
        if (AsInteger(p[1], p[2], p[3], o.Has("integer"))) {
            unsigned long v = ParseNumber(p[3], "VALUE");
            section.SetIntegerEntry(PMBString(p[2]), &v);
        } else {
            PMBString v(p[3]);
            section.SetStringEntry(PMBString(p[2]), &v);
        }
        return 0;
    }
    throw UsageError("unknown prefs command '" + verb + "'");
}

int ScrambleCommand(const std::vector<std::string>& args, bool scramble)
{
    Options o(args, {}, {});
    if (o.Positional().size() != 1)
        throw UsageError(scramble ? "give one TEXT" : "give one HEX text");
    const std::string& in = o.Positional()[0];
    if (scramble) {
        std::string out = PParamEncryption::Encrypt(PMBString(in), 1).Std();
        std::ostringstream hex;
        // Read as unsigned char, since a negative char widened to int would print as "ffffffe2"
        // instead of "e2". The width lasts for one output and is set again for each byte, so 0x0A
        // gives "0a"; the two digits are what lets unscramble split the text into pairs.
        for (unsigned char c : out)
            hex << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
        std::cout << hex.str() << "\n";
        return 0;
    }
    // Checked up front because stoi is looser: it would take "4g" as 4, and throw an exception of
    // its own on "zz". Empty text passes and gives no bytes.
    if (in.size() % 2 != 0 || in.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError("HEX must be pairs of hexadecimal digits");
    std::string bytes;
    // Each pair makes one byte: "4a6f" becomes 0x4A and 0x6F, the reverse of the loop above.
    for (std::size_t i = 0; i < in.size(); i += 2)
        bytes += static_cast<char>(std::stoi(in.substr(i, 2), nullptr, 16));
    std::cout << PParamEncryption::Decrypt(PMBString(bytes), 1).Std() << "\n";
    return 0;
}

}  // namespace tool
