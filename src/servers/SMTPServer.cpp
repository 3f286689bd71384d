/*
 * Holds one server record and gives access to its settings by entry name as well as by member.
 * Setting, Number and SetSetting look the name up in the shared settings table, whose row tells
 * whether the value lives in a member or in the record's own map. An unknown name reads as empty
 * or 0 and cannot be set. SetSetting checks only that numbers are numbers; the rows' text checks
 * are not run here.
 */
#include "NMailServer.h"
#include "SMTPServerSettings.h"
#include "servers/ServerSettings.h"

#include <map>
#include <string>

using tessaline::servers::ParseSettingNumber;

struct SMTPServer::Impl {
    std::map<std::string, std::string> byName;   // the settings without a member, by entry
};

// The connection settings travel with the record, so a copy probes and delivers
// exactly as its source would.
SMTPServer::SMTPServer(PMBString address, unsigned long port, float priority)
    : itsAddress(address), itsPort(port), itsPriority(priority), itsImpl(new Impl)
{
}

// Starts with an Impl of its own, because the assignment copies into an existing one.
SMTPServer::SMTPServer(const SMTPServer& other) : itsPort(0), itsPriority(0), itsImpl(new Impl)
{
    *this = other;
}

// Copies what itsImpl points to, not the pointer; two records sharing one Impl would both delete
// it. A new member has to be added here too, or copies lose it.
SMTPServer& SMTPServer::operator=(const SMTPServer& other)
{
    if (this == &other)
        return *this;
    *itsImpl = *other.itsImpl;
    itsAddress = other.itsAddress;
    itsPort = other.itsPort;
    itsPriority = other.itsPriority;
    itsTimeout = other.itsTimeout;
    itsSecurity = other.itsSecurity;
    itsUser = other.itsUser;
    itsCAFile = other.itsCAFile;
    itsClientName = other.itsClientName;
    itsProxy = other.itsProxy;
    return *this;
}

SMTPServer::~SMTPServer()
{
    delete itsImpl;
}

PMBString SMTPServer::Setting(const PMBString& entry) const
{
    const SMTPServerSetting* s = FindSMTPServerSetting(entry);
    if (!s)
        return PMBString();
    if (s->text)
        return this->*(s->text);
    // A number member of 0 reads as empty, the same as an unset entry.
    if (s->number)
        return this->*(s->number) == 0 ? PMBString() : PMBString(std::to_string(this->*(s->number)));
    const auto found = itsImpl->byName.find(s->entry);
    return found == itsImpl->byName.end() ? PMBString() : PMBString(found->second);
}

unsigned long SMTPServer::Number(const PMBString& entry) const
{
    const SMTPServerSetting* s = FindSMTPServerSetting(entry);
    unsigned long number = 0;
    if (!s || s->type != SMTPServerSetting::kNumber || !ParseSettingNumber(Setting(entry).Std(), &number))
        return 0;
    // For a timeout of 0, Setting gives "", which parses as 0, and the row's default "30" then
    // gives 30. A row with an empty default stays at 0.
    if (number == 0)
        ParseSettingNumber(s->byDefault, &number);
    return number;
}

bool SMTPServer::SetSetting(const PMBString& entry, const PMBString& value)
{
    const SMTPServerSetting* s = FindSMTPServerSetting(entry);
    if (!s)
        return false;
    // Numbers are parsed before anything is written, so a refused value leaves the record
    // unchanged.
    unsigned long number = 0;
    if (s->type == SMTPServerSetting::kNumber && !ParseSettingNumber(value.Std(), &number))
        return false;
    // An unset number stands for its default, which the member then holds.
    if (s->type == SMTPServerSetting::kNumber && number == 0)
        ParseSettingNumber(s->byDefault, &number);
    // Member rows are written directly; the others go to the map, where an empty value removes the
    // key. Numbers are stored in plain form: "007" is kept as "7".
    if (s->text)
        this->*(s->text) = value;
    else if (s->number)
        this->*(s->number) = number;
    else if (value.IsEmpty())
        itsImpl->byName.erase(s->entry);
    else
        itsImpl->byName[s->entry] = s->type == SMTPServerSetting::kNumber ? std::to_string(number) : value.Std();
    return true;
}
