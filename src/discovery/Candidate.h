// One server that a discovery offers, with where it was found and what its probe
// made of it. Plain data.
#ifndef TESSALINE_DISCOVERY_CANDIDATE_H
#define TESSALINE_DISCOVERY_CANDIDATE_H

#include "PFailureKind.h"
#include "discovery/ClientConfig.h"
#include "smtp/Connection.h"

#include <string>
#include <vector>

namespace tessaline {
namespace discovery {

struct Candidate {
    // The source's word: "autoconfig", "well-known", "database", "mx-autoconfig",
    // "mx-well-known", "mx-database", "http-autoconfig", "http-well-known", "srv",
    // "guess".
    std::string source;
    std::string host;
    unsigned short port = 0;
    smtp::Security security = smtp::Security::Tls;
    std::string user;
    std::vector<std::string> methods;   // as ClientConfig's; those the server offers when no config named any
    OAuth2Endpoints oauth;
    // The user is to confirm it before it is used: nothing vouches for it over
    // HTTPS from the domain or the database (MX, SRV, a guess, plain HTTP), or it
    // sends in the clear.
    bool confirm = false;

    bool passed = false;            // its probe passed
    PFailureStep failedStep = PFailureStep::kNone;   // when not passed: the probe's step
    std::string failure;            // and the probe's reason
    std::vector<std::string> offered;   // the AUTH mechanisms its EHLO offered
};

// The security word a server record stores: "tls", "starttls" or "none".
const char* SecurityWord(smtp::Security security);
// A probe's failing step in a word for people: "resolve", "connection",
// "greeting", "EHLO", "STARTTLS", "TLS", "certificate", "proxy", "proxy login",
// "settings"; "probe" for another.
const char* StepWord(PFailureStep step);

}  // namespace discovery
}  // namespace tessaline

#endif
