/*
 * Hands a message to the read_mail.py script and turns the JSON it returns into structs that tests
 * can compare. ReadWithMailReaders runs the script and checks its status, then ViewOf fills one
 * view from each of the two reader objects, so both have the same shape. The small helpers turn
 * absent or null values into empty strings or lists. Body texts pass through WithLfLineEnds, so
 * expectations need only LF.
 */
#include "MailReaders.h"

#include "RealSmtpPeer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <stdexcept>

namespace tessaline {
namespace test {

namespace {

std::string Text(const Poco::JSON::Object::Ptr& object, const std::string& key)
{
    return object->isNull(key) || !object->has(key) ? std::string() : object->getValue<std::string>(key);
}

// Poco's isNull is also true for an index past the end, so a short entry gives empty strings
// instead of throwing.
std::string Element(const Poco::JSON::Array::Ptr& array, unsigned i)
{
    return array->isNull(i) ? std::string() : array->getElement<std::string>(i);
}

std::vector<NameAndAddress> Addresses(const Poco::JSON::Object::Ptr& view, const std::string& key)
{
    std::vector<NameAndAddress> out;
    Poco::JSON::Array::Ptr list = view->getArray(key);
    // getArray gives a null pointer for an absent key; testing it first makes that an empty list.
    for (unsigned i = 0; list && i < list->size(); ++i)
        out.emplace_back(Element(list->getArray(i), 0), Element(list->getArray(i), 1));
    return out;
}

ReaderView ViewOf(const Poco::JSON::Object::Ptr& view)
{
    ReaderView out;
    out.subject = Text(view, "subject");
    out.from = Addresses(view, "from");
    out.to = Addresses(view, "to");
    out.cc = Addresses(view, "cc");
    out.messageId = Text(view, "message_id");
    out.date = Text(view, "date");
    // Not optional, unlike the address lists: without this array, or the images below, Poco's null
    // pointer check throws.
    Poco::JSON::Array::Ptr texts = view->getArray("texts");
    for (unsigned i = 0; i < texts->size(); ++i)
        out.texts.emplace_back(Element(texts->getArray(i), 0), WithLfLineEnds(Element(texts->getArray(i), 1)));
    Poco::JSON::Array::Ptr images = view->getArray("images");
    for (unsigned i = 0; i < images->size(); ++i) {
        Poco::JSON::Array::Ptr image = images->getArray(i);
        out.images.push_back({Element(image, 0), Element(image, 1), Element(image, 2)});
    }
    return out;
}

}  // namespace

std::string WithLfLineEnds(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // A CR LF pair is one line end, a lone CR another: "a\r\nb\rc" becomes "a\nb\nc", and
            // "\r\r\n" becomes two LFs.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

ReadMail ReadWithMailReaders(const std::string& message)
{
    // Starts as a failure, so a status that is never set cannot pass for success.
    int rc = -1;
    const std::string json = RunPeerScript("read_mail.py", message, &rc);
    if (rc != 0)
        throw std::runtime_error("read_mail.py failed with status " + std::to_string(rc));
    Poco::JSON::Object::Ptr parsed = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
    ReadMail out;
    out.python = ViewOf(parsed->getObject("python"));
    out.gmime = ViewOf(parsed->getObject("gmime"));
    Poco::JSON::Array::Ptr defects = parsed->getObject("python")->getArray("defects");
    for (unsigned i = 0; i < defects->size(); ++i)
        out.defects.push_back(defects->getElement<std::string>(i));
    out.longestLine = parsed->getValue<std::size_t>("longest_line");
    out.bareLineEnds = parsed->getValue<std::size_t>("bare_line_ends");
    return out;
}

}  // namespace test
}  // namespace tessaline
