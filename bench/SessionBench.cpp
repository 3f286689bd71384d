// Many small mails through one PMailSession, for bench/run.sh beside Python's smtplib
// on one connection and Nodemailer's pool.
//
//   bench_session PORT COUNT BODY_FILE
//
// Sends COUNT plain mails with the body read from BODY_FILE to 127.0.0.1:PORT over
// one session and prints the nanoseconds from Open to Close; exits 1 when any mail
// was not sent. Uses the exported classes only, as a host.
#include "NMailServer.h"
#include "PMailSession.h"
#include "PSendMail.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: bench_session PORT COUNT BODY_FILE\n";
        return 2;
    }
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    std::ifstream in(argv[3], std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    NMailServer().SetServer("127.0.0.1", std::strtoul(argv[1], nullptr, 10), 1.0f, 0);
    NMailServer servers;
    PSendMail mail;
    mail.SetTo("Ann <ann@example.org>");
    mail.SetFrom("me@example.org");
    mail.SetSubject("One of many");
    mail.SetBody(PMBString(body));

    const auto start = std::chrono::steady_clock::now();
    PMailSession session;
    if (!session.Open(&servers)) {
        std::cerr << "bench_session: " << session.LastError().Std() << "\n";
        return 1;
    }
    for (unsigned long i = 0; i < count; ++i) {
        if (!session.Send(mail)) {
            std::cerr << "bench_session: mail " << i << ": " << mail.LastError().Std() << "\n";
            return 1;
        }
    }
    session.Close();
    const auto took = std::chrono::steady_clock::now() - start;
    std::cout << std::chrono::duration_cast<std::chrono::nanoseconds>(took).count() << "\n";
    PSendMail::TessalineUnInitialize();
    return 0;
}
