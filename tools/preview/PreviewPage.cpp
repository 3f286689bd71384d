// The preview page. Pictures are not put in place of their references: one picture
// referenced 2,000 times made an 800 MB page that way. Each is written once as a CSS
// custom property, and rules pick it up for every <img src="cid:..."> and
// background="cid:..." by attribute selector, and for every url(cid:...) in a style
// by var(); the message's HTML is otherwise left as it is, so it renders as written.
#include "preview/PreviewPage.h"

#include "Html.h"

#include <Poco/Base64Encoder.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <unordered_map>

namespace tool {
namespace preview {

const char kContentSecurityPolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'";

namespace {

// The remote addresses listed: enough for the user to see what the mail wanted.
constexpr std::size_t kMaxListedAddresses = 50;
constexpr std::size_t kMaxShownAddressLength = 200;
constexpr std::size_t kMaxTitleLength = 200;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where a reference in an attribute or a style ends.
bool EndsReference(char c) { return IsBlank(c) || c == '"' || c == '\'' || c == '>' || c == '<' || c == ')' || c == '&'; }

std::string_view ReferenceAt(std::string_view html, std::size_t at)
{
    std::size_t end = at;
    while (end < html.size() && !EndsReference(html[end]))
        ++end;
    return html.substr(at, end - at);
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    return true;
}

// A CSS string holding the text: everything but letters, digits and a few safe
// marks written as a hexadecimal escape, so no Content-ID can end the string or the
// style element.
std::string CssString(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '@' || c == '.' || c == '_' || c == '-' || c == ':') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%x ", c);
            out += escape;
        }
    }
    return out + "\"";
}

// Only pictures go into the page, and only under a type that cannot break the CSS.
bool IsPictureType(const std::string& type)
{
    if (type.compare(0, 6, "image/") != 0 || type.size() == 6)
        return false;
    for (unsigned char c : type)
        if (!std::isalnum(c) && c != '/' && c != '.' && c != '+' && c != '-')
            return false;
    return true;
}

std::string Base64(const std::string& bytes)
{
    std::ostringstream s;
    Poco::Base64Encoder encoder(s);
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    encoder.close();
    return s.str();
}

// The pictures that the HTML refers to, each numbered once.
class Pictures {
public:
    Pictures(const ReadMessage& message, std::string_view html)
    {
        std::unordered_map<std::string_view, std::size_t> byId;
        for (std::size_t i = 0; i < message.resources.size(); ++i)
            if (IsPictureType(message.resources[i].mediaType))
                byId.emplace(message.resources[i].contentId, i);   // the first of an id counts
        for (std::size_t at = html.find("cid:"); at != std::string_view::npos; at = html.find("cid:", at + 4)) {
            const std::string_view id = ReferenceAt(html, at + 4);
            auto found = byId.find(id);
            if (found != byId.end() && itsNumbers.emplace(id, itsUsed.size() + 1).second)
                itsUsed.push_back(&message.resources[found->second]);
        }
    }

    // 0 when the id names no picture of the message.
    std::size_t Number(std::string_view id) const
    {
        auto found = itsNumbers.find(id);
        return found == itsNumbers.end() ? 0 : found->second;
    }

    std::string Rules() const
    {
        if (itsUsed.empty())
            return std::string();
        std::string css = ":root{";
        for (std::size_t n = 1; n <= itsUsed.size(); ++n)
            css += Variable(n) + ":url(data:" + itsUsed[n - 1]->mediaType + ";base64," +
                   Base64(itsUsed[n - 1]->bytes) + ");";
        css += "}";
        for (std::size_t n = 1; n <= itsUsed.size(); ++n) {
            const std::string value = CssString("cid:" + itsUsed[n - 1]->contentId);
            css += "img[src=" + value + "]{content:var(" + Variable(n) + ")}";
            css += "[background=" + value + "]{background-image:var(" + Variable(n) + ")}";
        }
        return css;
    }

    static std::string Variable(std::size_t n) { return "--tl-cid-" + std::to_string(n); }

private:
    std::vector<const Resource*> itsUsed;
    std::unordered_map<std::string_view, std::size_t> itsNumbers;
};

// Every url(cid:...) of a known picture, quoted or not, becomes var(...) of its
// property. Each scan step moves forward, and the blanks looked at around one
// reference lie between it and its neighbours, so the work is linear.
std::string ReplaceStyleReferences(std::string_view html, const Pictures& pictures)
{
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (std::size_t at = html.find("cid:"); at != std::string_view::npos; at = html.find("cid:", at + 4)) {
        const std::string_view id = ReferenceAt(html, at + 4);
        const std::size_t number = pictures.Number(id);
        if (number == 0)
            continue;
        std::string_view quote;
        std::size_t begin = at;
        for (std::string_view q : {"\"", "'", "&quot;", "&#39;", "&apos;"})
            if (begin >= q.size() && html.compare(begin - q.size(), q.size(), q) == 0) {
                quote = q;
                begin -= q.size();
                break;
            }
        while (begin > copied && IsBlank(html[begin - 1]))
            --begin;
        if (begin < copied + 4 || !StartsWithNoCase(html, begin - 4, "url("))
            continue;
        std::size_t end = at + 4 + id.size();
        if (html.compare(end, quote.size(), quote) != 0)
            continue;
        end += quote.size();
        while (end < html.size() && IsBlank(html[end]))
            ++end;
        if (end >= html.size() || html[end] != ')')
            continue;
        out.append(html.substr(copied, begin - 4 - copied)).append("var(" + Pictures::Variable(number) + ")");
        copied = end + 1;
    }
    return out.append(html.substr(copied));
}

// The document type, if the HTML begins with one, so that the frame renders in the
// mode the message was written for; the rest follows our own policy and rules.
std::string_view DocumentType(std::string_view html)
{
    std::size_t at = html.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < html.size() && IsBlank(html[at]))
        ++at;
    if (!StartsWithNoCase(html, at, "<!doctype"))
        return std::string_view();
    const std::size_t end = html.find('>', at);
    return end == std::string_view::npos ? std::string_view() : html.substr(0, end + 1);
}

void AppendRemoteAddresses(std::string& page, std::string_view html)
{
    std::vector<std::string_view> listed;
    std::set<std::string_view> seen;
    bool more = false;
    for (std::size_t at = 0; at < html.size();) {
        if ((html[at] != 'h' && html[at] != 'H') ||
            !(StartsWithNoCase(html, at, "http://") || StartsWithNoCase(html, at, "https://"))) {
            ++at;
            continue;
        }
        const std::string_view address = ReferenceAt(html, at);
        at += address.size();
        if (seen.count(address))
            continue;
        if (listed.size() == kMaxListedAddresses) {
            more = true;
            break;
        }
        seen.insert(address);
        listed.push_back(address);
    }
    if (listed.empty())
        return;
    page += "<div class=\"note\"><p>The message names addresses outside itself; the preview loads none of them:</p><ul>\n";
    for (std::string_view address : listed) {
        page += "<li>";
        AppendEscapedHtml(page, address.substr(0, kMaxShownAddressLength));
        if (address.size() > kMaxShownAddressLength)
            page += "&hellip;";
        page += "</li>\n";
    }
    page += more ? "<li>and more.</li>\n</ul></div>\n" : "</ul></div>\n";
}

// The head elements that keep a document from calling anywhere: the policy, and no
// name look-ups ahead of time for the hosts it links to (a look-up of a name made
// for one recipient tells its sender that the mail was opened).
std::string Guards()
{
    return std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") + kContentSecurityPolicy +
           "\"><meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">";
}

std::string Size(std::size_t bytes)
{
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

void AppendNote(std::string& page, std::string_view sentence, std::string_view raw = std::string_view())
{
    page += "<div class=\"note\"><p>";
    AppendEscapedHtml(page, sentence);
    page += "</p>";
    if (!raw.empty()) {
        page += "<pre>";
        AppendEscapedHtml(page, raw);
        page += "</pre>";
    }
    page += "</div>\n";
}

// The frame's usual height, and the most it is given.
constexpr unsigned long kFrameHeight = 900;
constexpr unsigned long kMostFrameHeight = 60000;

// The height the HTML's pictures state together (their height="N"), with room for
// the rest: a sandboxed frame cannot grow to its content, and an album's photos
// stand one below the other, so a frame of the usual height would show the first
// few only. At least the usual height.
unsigned long FrameHeight(std::string_view html)
{
    unsigned long stated = 0;
    for (std::size_t at = html.find("<img"); at != std::string_view::npos; at = html.find("<img", at + 4)) {
        const std::size_t end = html.find('>', at);
        const std::string_view tag = html.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        const std::size_t height = tag.find("height=\"");
        if (height == std::string_view::npos || (height > 0 && tag[height - 1] != ' ' && tag[height - 1] != '\n'))
            continue;
        unsigned long value = 0;
        for (std::size_t i = height + 8; i < tag.size() && i < height + 14; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(tag[i])))
                break;
            value = value * 10 + static_cast<unsigned long>(tag[i] - '0');
        }
        stated = std::min(kMostFrameHeight, stated + value);
    }
    return std::min(kMostFrameHeight, std::max(kFrameHeight, stated + 500));
}

void AppendFrame(std::string& page, const ReadMessage& message, const std::string& html)
{
    AppendRemoteAddresses(page, html);
    const std::string_view doctype = DocumentType(html);
    const std::string_view body = std::string_view(html).substr(doctype.size());
    const Pictures pictures(message, body);
    // The message's own HTML runs sandboxed: nothing in it runs, and its own
    // policy stops anything it would load, before any of its elements is read.
    const unsigned long height = FrameHeight(body);
    page += "<iframe sandbox title=\"message\"";
    if (height != kFrameHeight)
        page += " style=\"height:" + std::to_string(height) + "px\"";
    page += " srcdoc=\"";
    AppendEscapedHtml(page, doctype);
    AppendEscapedHtml(page, Guards() + "<style>" + pictures.Rules() + "</style>");
    AppendEscapedHtml(page, ReplaceStyleReferences(body, pictures));
    page += "\"></iframe>\n";
}

// A message's fields and its blocks where they stand; a forwarded message inside
// it comes out the same way, framed.
void AppendMessage(std::string& page, const ReadMessage& message)
{
    page += "<table>\n";
    for (const Field& field : message.fields) {
        // Isolated, so that a right-to-left text cannot reorder the page around it.
        page += "<tr><th>" + field.name + "</th><td><bdi>";
        AppendVisibleText(page, field.value);
        page += "</bdi></td></tr>\n";
    }
    page += "</table>\n";
    for (const Block& block : message.blocks) {
        switch (block.kind) {
        case Block::Kind::kHtml:
            AppendFrame(page, message, block.text);
            break;
        case Block::Kind::kText:
            page += "<pre>";
            AppendEscapedHtml(page, block.text);
            page += "</pre>\n";
            break;
        case Block::Kind::kNote:
            AppendNote(page, block.text, block.raw);
            break;
        case Block::Kind::kAside:
            // Mail readers say nothing of it: a quiet line, not a warning.
            page += "<p class=\"aside\">";
            AppendEscapedHtml(page, block.text);
            page += "</p>\n";
            break;
        case Block::Kind::kAttachment:
            // Listed, never written or opened: the user sees what came, nothing more.
            if (block.fileName.empty()) {
                AppendNote(page, "A part not shown: " + block.mediaType + ", " + Size(block.size) + ".");
            } else {
                page += "<div class=\"attachment\">Attachment <b><bdi>";
                AppendVisibleText(page, block.fileName);
                page += "</bdi></b> (" + EscapeHtml(block.mediaType) + ", " + Size(block.size) + "), not opened.</div>\n";
            }
            break;
        case Block::Kind::kMessage:
            page += "<div class=\"forwarded\"><p>A message inside this one:</p>\n";
            AppendMessage(page, *block.message);
            page += "</div>\n";
            break;
        }
    }
}

}  // namespace

std::string Page(const ReadMessage& message)
{
    const Field* subject = message.Find("Subject");
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n" + Guards() + "\n<title>";
    AppendVisibleText(page, subject ? std::string_view(subject->value).substr(0, kMaxTitleLength) : "(no subject)");
    // Plain text wraps at the window's edge, a long unbroken word (a link, a row of
    // characters) included, as readers show it; its own line ends and blanks stay.
    page += "</title>\n"
            "<style>body{font-family:sans-serif;margin:0;background:#eee}"
            "table{margin:12px 16px;border-collapse:collapse}"
            "th{text-align:right;padding:2px 10px;color:#555;font-weight:normal;vertical-align:top}"
            "td{padding:2px 10px;overflow-wrap:anywhere}"
            ".note,.attachment{margin:0 16px 12px;padding:4px 12px;background:#fff8dc;border:1px solid #e0c870}"
            ".aside{margin:0 16px 8px;color:#777;font-size:small}"
            ".attachment{background:#eef4ff;border-color:#9ab;padding:8px 12px;overflow-wrap:anywhere}"
            ".forwarded{margin:0 16px 16px;padding:4px 0;border-left:4px solid #9ab;background:#e4e8ee}"
            ".forwarded p{margin:4px 16px;color:#555}"
            "iframe,pre{display:block;box-sizing:border-box;width:calc(100% - 32px);margin:0 16px 16px;"
            "background:#fff;border:1px solid #ccc}iframe{height:900px}"
            "pre{padding:12px;white-space:pre-wrap;overflow-wrap:anywhere;word-break:break-word}"
            ".note pre{width:auto;margin:4px 0 8px;max-height:20em;overflow:auto}"
            "</style>\n</head><body>\n";
    AppendMessage(page, message);
    if (message.notesLeftOut)
        page += "<div class=\"note\"><p>" + std::to_string(message.notesLeftOut) +
                " more notes about this message are left out.</p></div>\n";
    page += "</body></html>\n";
    return page;
}

}  // namespace preview
}  // namespace tool
