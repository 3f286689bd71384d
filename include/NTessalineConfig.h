// NTessalineConfig: every path, file name and number of the mail composition.
//
// Each value comes from "Corvane" / "Tessaline" / "Files and directories" in the
// preference tree when set there (a string not empty, an integer not 0), otherwise
// from its default; paths are absolute against the host's application directory.
// Cached: the outbox directory, the five outgoing names, the ripping resolution and
// the placeholder height, from their first use until ForceUpdate. Not cached: the
// template paths. Nothing here writes the tree. Nothing here throws: a store that
// is there but cannot be read (damaged, unreadable, locked by another program)
// makes a getter give its failure value, "" (0 for the numbers), never a silent
// default, and LastError() says why, naming the file; the mail classes then fail
// with that reason. Threads: every getter and ForceUpdate may be called from any thread at
// once; the caches are guarded, and each value is read from the tree once however
// many threads ask for it together. The exported cache members themselves are
// consistent only while no other thread uses the library.
#ifndef TESSALINE_NTESSALINECONFIG_H
#define TESSALINE_NTESSALINECONFIG_H

#include "PMBString.h"
#include "TessalineExport.h"

// The settings of the mail composition, all static (see the top of this file).
class TESSALINE_API NTessalineConfig {
public:
    // The HTML template file of template id: an absolute path, whether the file
    // exists or not. Template 1 reads it from "HTML template file" in the template
    // section "1"; otherwise, and for every other id, it is TPLEmail.html in the
    // application's "internet" directory. A relative path is looked for in the
    // application directory first; when the file is not there, beside the library
    // file and in the data directory it was installed with (share/tessaline on
    // Linux, the DLL's directory on Windows), where the library's own set lies; when
    // it is nowhere, the application directory's path. Not cached.
    static PMBString GetHTMLTemplate(long id);
    // The background texture of template id, found as GetHTMLTemplate finds the
    // template ("Background Texture Gif File", by default TILmail.gif).
    static PMBString GetBkgTexture(long id);
    // The background image of template id, found as GetHTMLTemplate finds the
    // template ("Background Image Gif File", by default ELMmail.gif).
    static PMBString GetBkgImage(long id);
    // The signature icon of template id, found as GetHTMLTemplate finds the
    // template ("Signature Icon Gif File", by default LOGOmail.gif).
    static PMBString GetSignatureIcon(long id);
    // The shipped template made for the HTML mail, which shows nothing that does not
    // travel with the mail: "HTML mail template file" in "Files and directories",
    // default internet\TPLHtmlMail.html, found as GetHTMLTemplate finds the
    // template. Not cached.
    static PMBString GetHTMLMailTemplate();

    // "Resolution to Rip the Jpeg (in Dpi)", 72 by default: the host's; the library
    // only reports it. Cached.
    static long GetRippingResolution();
    static long GetPlaceHolderWidth();    // always 406
    // "Height of the image placeholder", 350 by default: the placeholder size a new
    // HTML message starts with. Cached.
    static long GetPlaceHolderHeight();

    // The outbox, where the messages' working files go ("Outbox directory", "outbox"
    // by default): ends with the separator; the directory exists afterwards. When it
    // cannot be made, the user's private temporary directory serves instead (until
    // ForceUpdate). The path is cached; the directory is made again on every call
    // when it has gone.
    static PMBString GetOutboxDirectory();
    // The working HTML file's name ("Outgoing HTML mail", "email.htm"). Cached.
    static PMBString GetOutgoingFile();
    // The background texture copy's name ("Outgoing background texture", "bkgTex.gif"). Cached.
    static PMBString GetOutgoingBkgTex();
    // The background image copy's name ("Outgoing background image", "bkgImg.gif"). Cached.
    static PMBString GetOutgoingBkgImg();
    // The signature icon copy's name ("Outgoing signature icon", "icon.gif"). Cached.
    static PMBString GetOutgoingIcon();
    // The photo copy's name ("Outgoing image file", "image.jpg"). Cached.
    static PMBString GetOutgoingImage();

    // The charset of the host's texts (header fields and bodies that name none):
    // "Text charset" in "Corvane" / "Tessaline"; when unset, the system's: on
    // Windows the ANSI code page's ("windows-1252", "shift_jis", ...), elsewhere
    // "utf-8". Not cached.
    static PMBString GetTextCharset();
    // Whether HTML and photo mails carry the user's text as a plain text alternative
    // (multipart/alternative: text/plain first, then the HTML or the related whole):
    // "Plain text alternative" in "Corvane" / "Tessaline", a number, on when not 0.
    // Off by default, so that a message keeps the structure hosts know. A message
    // object may decide for itself (PSendMailHTML::SetPlainTextAlternative). Not
    // cached.
    static bool GetPlainTextAlternative();

    // Why the calling thread's last getter gave its failure value ("" or 0): the
    // store that cannot be read, with the file and the cause. "" after a getter
    // that gave its value. Each thread has its own.
    static PMBString LastError();

    // Forgets every cached value, so that the next use reads the tree again: call it
    // after changing "Files and directories" while the library is in use. Objects
    // already made keep the working folder they took at construction.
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
