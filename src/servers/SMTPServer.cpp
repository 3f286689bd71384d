#include "NMailServer.h"

// The connection settings travel with the record, so a copy probes and delivers
// exactly as its source would.
SMTPServer::SMTPServer(PMBString address, unsigned long port, float priority)
    : itsAddress(address), itsPort(port), itsPriority(priority)
{
}

SMTPServer::SMTPServer(const SMTPServer& other) = default;

SMTPServer& SMTPServer::operator=(const SMTPServer& other) = default;

SMTPServer::~SMTPServer() = default;
