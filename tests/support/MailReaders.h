// What two real mail readers make of a message: Python's email package under its
// default policy and GMime 3 (tests/peers/read_mail.py). The script's failure to run
// throws std::runtime_error, so a test fails loudly instead of passing unread.
#ifndef TESSALINE_TEST_MAILREADERS_H
#define TESSALINE_TEST_MAILREADERS_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tessaline {
namespace test {

using NameAndAddress = std::pair<std::string, std::string>;

struct ReaderView {
    std::string subject;
    std::vector<NameAndAddress> from, to, cc;
    std::string messageId;
    std::string date;
    // Every text leaf (content type, decoded text with LF line ends), depth first.
    std::vector<std::pair<std::string, std::string>> texts;
    // Every image leaf: content type, filename, disposition ("" where absent).
    std::vector<std::vector<std::string>> images;
};

struct ReadMail {
    ReaderView python;
    ReaderView gmime;
    std::vector<std::string> defects;   // Python's, of every part and header
    std::size_t longestLine = 0;        // octets, without CR LF
    std::size_t bareLineEnds = 0;       // CR or LF outside a CR LF
};

ReadMail ReadWithMailReaders(const std::string& message);

// CR LF and lone CRs as LF, as both readers' texts are compared.
std::string WithLfLineEnds(const std::string& text);

}  // namespace test
}  // namespace tessaline

#endif
