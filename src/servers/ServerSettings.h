// What the table of a record's settings (SMTPServerSettings.h) shares with the
// record itself. Internal; not installed.
#ifndef TESSALINE_SERVERS_SERVERSETTINGS_H
#define TESSALINE_SERVERS_SERVERSETTINGS_H

#include <string>

namespace tessaline {
namespace servers {

// A number setting's text: decimal digits that fit an unsigned long; "" is 0.
// False, *value unchanged, for any other text.
bool ParseSettingNumber(const std::string& text, unsigned long* value);

}  // namespace servers
}  // namespace tessaline

#endif
