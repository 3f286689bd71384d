// The HTML of a photo mail: the working file with every marked reference to the
// photo or a decoration turned into a "cid:" reference to the part that carries it.
#include "PSendTessaline.h"

#include "PlatformFiles.h"
#include "html/TemplateMarkers.h"
#include "mime/Message.h"
#include "photo/AlbumLayout.h"
#include "photo/InlineResource.h"
#include "photo/PhotoMailState.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// The Content-ID as a "cid:" reference wants it: without its angle brackets.
std::string Reference(const std::string& text)
{
    return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
}

std::string Reference(const tessaline::mime::MsgId& id)
{
    return Reference(id.AsString());
}

// The texture marker announces a line that ends with the body's background
// attribute: everything from the attribute on is replaced.
std::string RewriteBackground(const std::string& line, const std::string& ref)
{
    return line.substr(0, line.find("background=\"")) + " background=\"cid:" + ref + "\">";
}


}  // namespace

bool PSendTessaline::FormatHTMLPart()
{
    namespace html = tessaline::html;
    struct Rule {
        std::string_view marker;
        std::string (*rewrite)(const std::string&, const std::string&);
        std::string ref;
        bool* wanted;
        bool handled;
    };
    // The order in which a line is tested against the markers.
    Rule rules[] = {
        {html::kBackgroundTextureMarker, RewriteBackground, Reference(*itsBkgTexId), &itsHasBkgTex, false},
        {html::kBackgroundImageMarker, tessaline::photo::ImageLineWithReference, Reference(*itsBkgImgId),
         &itsHasBkgImg, false},
        {html::kUserPhotoMarker, tessaline::photo::ImageLineWithReference, Reference(*itsImageId), &itsHasImage,
         false},
        {html::kSignatureIconMarker, tessaline::photo::ImageLineWithReference, Reference(*itsIconId), &itsHasIcon,
         false},
    };

    // An album repeats the photo block once for each photo of this mail, each copy
    // sized to its photo; a single photo keeps the block as the host edited it.
    std::vector<tessaline::photo::PhotoCopy> album;
    if (itsImpl->photos.size() > 1)
        for (const tessaline::photo::InlineResource& resource : Resources())
            if (resource.role == tessaline::photo::ResourceRole::kPhoto)
                album.push_back({Reference(resource.contentId), resource.width, resource.height});
    const Rule* photoRule = &rules[2];

    tessaline::platform::TextFile file;
    if (!file.Open(tessaline::platform::NativePath(itsTempHTMLName.Std()),
                   tessaline::platform::TextFile::kRead))
        return false;   // no template was chosen: there is no HTML to send

    std::string result;
    std::string line;
    bool more = true;
    while (more) {
        more = file.ReadLine(line);
        Rule* match = nullptr;
        for (Rule& rule : rules)
            if (!rule.handled && html::BeginsWithMarker(line, rule.marker)) {
                match = &rule;
                break;
            }
        if (match) {
            // The marker line itself is dropped; the line after it is the one it
            // speaks of, and is never taken for a marker of its own.
            if (more)
                more = file.ReadLine(line);
            else
                line.clear();
            if (match == photoRule && !album.empty()) {
                std::string attributes;
                if (more)
                    more = file.ReadLine(attributes);
                std::string block = tessaline::photo::RepeatPhotoBlock(line, attributes, album);
                block.pop_back();   // the line end every line gets below
                result += block;
            } else {
                result += match->rewrite(line, match->ref);
            }
            match->handled = true;
            *match->wanted = true;
        } else {
            result += line;
        }
        result += '\n';
    }
    const bool cutShort = file.Failed();
    file.Close();
    if (cutShort)
        return false;   // a read error: the HTML would miss its end
    result += "\r\n";

    auto part = tessaline::mime::BodyPart::NewBodyPart();
    tessaline::mime::Headers& headers = part->GetHeaders();
    headers.ContentType().SetTypeStr("Text");
    headers.ContentType().SetSubtypeStr("html");
    headers.SetFieldBody("Content-Transfer-Encoding", "7bit");
    part->GetBody().FromString(result);
    itsMessage->GetBody().AddBodyPart(std::move(part));
    return true;
}
