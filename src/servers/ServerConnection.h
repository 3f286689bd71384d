// A server record's settings as the SMTP dialogues take them (smtp/Connection.h):
// the one place where the record's fields become a connection's.
#ifndef TESSALINE_SERVERS_SERVERCONNECTION_H
#define TESSALINE_SERVERS_SERVERCONNECTION_H

#include "smtp/Connection.h"

class SMTPServer;

namespace tessaline {
namespace servers {

// The settings of a record, a time limit of 0 taken as the default
// (SMTPServer::kDefaultTimeout); without a record an empty host, port 25, the
// default time limit, no security, no login (what NMailServer reports when it
// holds no record).
smtp::Connection ConnectionOf(const SMTPServer* record);

}  // namespace servers
}  // namespace tessaline

#endif
