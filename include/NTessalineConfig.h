// NTessalineConfig: every path, file name and number of the mail composition.
//
// Each value comes from "Corvane" / "Tessaline" / "Files and directories" in the
// preference tree when set there (a string not empty, an integer not 0), otherwise
// from its default; paths are absolute against the host's application directory.
// Cached: the outbox directory, the five outgoing names, the ripping resolution and
// the placeholder height, from their first use until ForceUpdate. Not cached: the
// template paths. Nothing here writes the tree. Threads: one calling thread.
#ifndef TESSALINE_NTESSALINECONFIG_H
#define TESSALINE_NTESSALINECONFIG_H

#include "PMBString.h"
#include "TessalineExport.h"

class TESSALINE_API NTessalineConfig {
public:
    // Template files; only template 1 reads the template section "1".
    static PMBString GetHTMLTemplate(long id);
    static PMBString GetBkgTexture(long id);
    static PMBString GetBkgImage(long id);
    static PMBString GetSignatureIcon(long id);
    // The shipped template made for the HTML mail, which shows nothing that does not
    // travel with the mail: "HTML mail template file" in "Files and directories",
    // default internet\TPLHtmlMail.html. Not cached.
    static PMBString GetHTMLMailTemplate();

    static long GetRippingResolution();
    static long GetPlaceHolderWidth();   // always 406
    static long GetPlaceHolderHeight();

    // Ends with the separator; the directory exists afterwards. When it cannot be
    // made, the user's private temporary directory serves instead (until ForceUpdate).
    static PMBString GetOutboxDirectory();
    static PMBString GetOutgoingFile();
    static PMBString GetOutgoingBkgTex();
    static PMBString GetOutgoingBkgImg();
    static PMBString GetOutgoingIcon();
    static PMBString GetOutgoingImage();

    // The charset of the host's texts (header fields and bodies that name none):
    // "Text charset" in "Corvane" / "Tessaline", "utf-8" when unset. Not cached.
    static PMBString GetTextCharset();

    static void ForceUpdate();

private:
    friend class NTessalineConfigInspector;
    // The settings caches (exported data); empty or 0 means not cached yet.
    static PMBString itsOutboxDirectory;
    static PMBString itsOutgoingFile;
    static PMBString itsOutgoingBkgTex;
    static PMBString itsOutgoingBkgImg;
    static PMBString itsOutgoingIcon;
    static PMBString itsOutgoingImage;
    static long itsRippingResolution;
    static long itsPlaceHolderWidth;   // never read: the width is fixed; kept as exported data
    static long itsPlaceHolderHeight;
};

#endif
