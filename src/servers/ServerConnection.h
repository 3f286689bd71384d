// A server record's settings as the SMTP dialogues take them (smtp/Connection.h):
// the one place where the record's fields become a connection's.
#ifndef TESSALINE_SERVERS_SERVERCONNECTION_H
#define TESSALINE_SERVERS_SERVERCONNECTION_H

#include "NMailServer.h"
#include "smtp/Connection.h"

#include <string>

namespace tessaline {
namespace servers {

// The settings of a record, a time limit of 0 taken as the default
// (SMTPServer::kDefaultTimeout); without a record an empty host, port 25, the
// default time limit, no security, no login (what NMailServer reports when it
// holds no record). The proxy is the record's, else defaultProxy (a URL, "" for
// none); proxyPassword goes to it where its URL names a user and no password.
smtp::Connection ConnectionOf(const SMTPServer* record, const std::string& defaultProxy = "",
                              const std::string& proxyPassword = "");
// CurrentConnection(servers): ConnectionOf the current record with the list's default
// proxy and proxy password (declared in NMailServer.h, defined beside its secrets).

}  // namespace servers
}  // namespace tessaline

#endif
