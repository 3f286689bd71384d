// tessaline preview: a saved message as its recipient will see it, in one page that
// needs nothing else: every "cid:" picture becomes a data URI.
#include "Html.h"
#include "Options.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Net/MediaType.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/MultipartReader.h>
#include <Poco/Net/QuotedPrintableDecoder.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>

#include <iostream>
#include <map>
#include <sstream>

namespace tool {
namespace {

struct Picture {
    std::string mediaType;
    std::string bytes;
};

struct Contents {
    std::string html;
    std::string text;
    std::map<std::string, Picture> byContentId;   // without the angle brackets
};

std::string Decode(std::istream& in, const std::string& encoding)
{
    std::string out;
    const std::string e = Poco::toLower(Poco::trim(encoding));
    if (e == "base64") {
        Poco::Base64Decoder decoder(in);
        Poco::StreamCopier::copyToString(decoder, out);
    } else if (e == "quoted-printable") {
        Poco::Net::QuotedPrintableDecoder decoder(in);
        Poco::StreamCopier::copyToString(decoder, out);
    } else {
        Poco::StreamCopier::copyToString(in, out);
    }
    return out;
}

// Walks the entity tree, keeping the first HTML and the first plain text and every
// part that has a Content-ID.
void Collect(const Poco::Net::MessageHeader& header, std::istream& body, Contents& out)
{
    Poco::Net::MediaType type(header.get("Content-Type", "text/plain"));
    if (type.matches("multipart")) {
        if (!type.hasParameter("boundary"))
            throw Failure("a multipart entity has no boundary");
        Poco::Net::MultipartReader reader(body, type.getParameter("boundary"));
        while (reader.hasNextPart()) {
            Poco::Net::MessageHeader partHeader;
            reader.nextPart(partHeader);
            Collect(partHeader, reader.stream(), out);
        }
        return;
    }
    std::string content = Decode(body, header.get("Content-Transfer-Encoding", "7bit"));
    std::string id = Poco::trim(header.get("Content-ID", ""));
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
        id = id.substr(1, id.size() - 2);
    if (!id.empty())
        out.byContentId[id] = {Poco::toLower(type.getType() + "/" + type.getSubType()), content};
    else if (type.matches("text", "html") && out.html.empty())
        out.html = content;
    else if (type.matches("text") && out.text.empty())
        out.text = content;
}

std::string DataUri(const Picture& p)
{
    std::ostringstream s;
    Poco::Base64Encoder encoder(s);
    encoder.rdbuf()->setLineLength(0);
    encoder << p.bytes;
    encoder.close();
    return "data:" + p.mediaType + ";base64," + s.str();
}

// "cid:ID" references end where a URL in an attribute or a style would end.
std::string ResolveContentIds(const std::string& html, const std::map<std::string, Picture>& pictures)
{
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = html.find("cid:", pos);
        if (at == std::string::npos)
            break;
        std::size_t end = html.find_first_of("\"' \t\r\n>)", at + 4);
        if (end == std::string::npos)
            end = html.size();
        auto it = pictures.find(html.substr(at + 4, end - at - 4));
        out += html.substr(pos, at - pos);
        out += it != pictures.end() ? DataUri(it->second) : html.substr(at, end - at);
        pos = end;
    }
    return out + html.substr(pos);
}

}  // namespace

int PreviewCommand(const std::vector<std::string>& args)
{
    Options o(args, {"o", "output"}, {});
    if (o.Positional().size() != 1)
        throw UsageError("give one MESSAGE.eml");
    const std::string output = o.Get("o", o.Get("output"));
    if (output.empty())
        throw UsageError("-o PAGE.html is required");

    std::istringstream in(ReadWholeFile(o.Positional()[0]));
    Poco::Net::MessageHeader header;
    Contents contents;
    try {
        header.read(in);
        in.get();   // the CR LF that ends the header
        if (in.peek() == '\n')
            in.get();
        Collect(header, in, contents);
    } catch (const Poco::Exception& e) {
        throw Failure(o.Positional()[0] + " is not a readable message: " + e.displayText());
    }

    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>"
         << EscapeHtml(header.get("Subject", "(no subject)")) << "</title>\n"
         << "<style>body{font-family:sans-serif;margin:0;background:#eee}"
            "table{margin:12px 16px;border-collapse:collapse}"
            "th{text-align:right;padding:2px 10px;color:#555;font-weight:normal}"
            "td{padding:2px 10px}"
            "iframe,pre{display:block;box-sizing:border-box;width:calc(100% - 32px);margin:0 16px 16px;"
            "background:#fff;border:1px solid #ccc}iframe{height:900px}pre{padding:12px;white-space:pre-wrap}"
            "</style>\n</head><body>\n<table>\n";
    for (const char* name : {"From", "To", "Cc", "Subject", "Date"})
        if (header.has(name))
            page << "<tr><th>" << name << "</th><td>" << EscapeHtml(header.get(name)) << "</td></tr>\n";
    page << "</table>\n";
    // The message's own HTML runs sandboxed: a preview shows it, nothing in it runs.
    if (!contents.html.empty())
        page << "<iframe sandbox title=\"message\" srcdoc=\""
             << EscapeHtml(ResolveContentIds(contents.html, contents.byContentId)) << "\"></iframe>\n";
    else
        page << "<pre>" << EscapeHtml(contents.text) << "</pre>\n";
    page << "</body></html>\n";
    WriteWholeFile(output, page.str());
    std::cout << "wrote the preview of " << o.Positional()[0] << " to " << output << "\n";
    return 0;
}

}  // namespace tool
