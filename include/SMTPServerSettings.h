// The settings a server record keeps beside its address, port and priority, as one
// table: each row names the entry of the preference tree ("Corvane" / "Tessaline" /
// "Mail SMTP server"), its type, what an unset entry stands for, the check a value
// must pass to be stored, and whether it is a secret. The record (SMTPServer), the
// store (NMailServer::StoreSetting), the C interface (tessaline_servers_setting),
// the tessaline program (server set and show, prefs set) and the check of the
// settings' documentation all read this table: a new setting is one row here and
// the code that acts on it.
//
// The table is static data, the same for the life of the process; any thread may
// read it.
#ifndef TESSALINE_SMTPSERVERSETTINGS_H
#define TESSALINE_SMTPSERVERSETTINGS_H

#include "NMailServer.h"
#include "PMBString.h"
#include "TessalineExport.h"

#include <string>

// One row: one setting of the server record.
struct SMTPServerSetting {
    // How the entry is stored.
    enum Type {
        kText,     // a string entry
        kPath,     // a string entry naming a file (the program stores it absolute)
        kNumber,   // an integer entry; 0 stands for unset
    };
    const char* entry;        // the entry's name ("SMTP CA file")
    Type type;                // how it is stored
    const char* byDefault;    // what an unset entry stands for, as its value ("30"); "" for nothing
    bool secret;              // shown and listed as "[hidden]", never as it is
    const char* option;       // `tessaline server set --OPTION`; nullptr where the program sets none
    const char* label;        // the line `tessaline server show` gives it; nullptr for none
    const char* unsetShown;   // what show writes for it when unset; nullptr: no line
    // Why value cannot be stored ("" when it can); nullptr takes any value. An empty
    // value (unset) is always taken.
    std::string (*check)(const std::string& value);
    // The record's member that holds it, for the settings that have one; nullptr for
    // those the record keeps by name only (SMTPServer::Setting).
    PMBString SMTPServer::*text;          // a text setting's member
    unsigned long SMTPServer::*number;    // a number setting's member
};

// The rows, in the order the program shows them; *count (when given) their number.
TESSALINE_API const SMTPServerSetting* SMTPServerSettings(unsigned long* count);
// The row of the entry named (exactly so written); nullptr for none.
TESSALINE_API const SMTPServerSetting* FindSMTPServerSetting(const PMBString& entry);
// Why value cannot be stored for setting ("" when it can): a number that is not
// one, or what the row's check says. "" (unset) is always taken.
TESSALINE_API std::string SMTPServerSettingProblem(const SMTPServerSetting& setting, const PMBString& value);
// The section of the settings below the host's root, as `tessaline prefs` names it
// ("Tessaline/Mail SMTP server"); static text.
TESSALINE_API const char* SMTPServerSettingsSection();

#endif
