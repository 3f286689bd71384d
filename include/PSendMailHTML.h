// PSendMailHTML: an HTML message made from a template file.
//
// SetHTMLTemplateId copies the template into the working HTML file of the outbox
// (GetTempHTMLName(), fixed at construction). Each object has a folder of its own
// in the outbox for its working files, shared only with its copies: messages
// composed at the same time, in one process or in several, never share a file. The editing operations change that file in place: the user's
// text goes behind the line that follows the User-text marker, and the photo
// placeholder's width and height attributes are overwritten below the User-photo
// marker. SendMail sends the file's lines as the text/html body, with the user's
// text as a text/plain alternative before it when PlainTextAlternative() is on: the
// HTML the host gave as the text, with each br tag (and p, div) a line break, other
// tags and comments left out and character entities resolved.
//
// Files: every copy is recorded as a temporary file and deleted when the library's
// use count falls to 0; the object itself never deletes one. Once no object uses a
// folder any more, the next new message empties it and takes it over. Every editing call
// opens and closes the file, so other programs may read it in between.
// Editing: the calls may come in any order, and a copy may be edited in several
// sessions (StartBody ... StopBody, or SetBody, again and again). Whatever the
// order, the file keeps all of the template's own text and holds, in the text's
// place, the text given last: the text entered since StartBody after AddBody and
// UpdateBody, the body after SetBody. Calls before the first StartBody or
// UpdatePlaceHolder change no file. Text written over longer text leaves spaces
// behind; a last line without line end is not sent.
// Errors: as for PSendMail; failures show as false results with their reason in
// LastError, never as lost text. An edit that could not be written (a full disk)
// makes SendMail and BuildMessage fail, with that reason, until the next copy of a
// template.
#ifndef TESSALINE_PSENDMAILHTML_H
#define TESSALINE_PSENDMAILHTML_H

#include "PSendMail.h"

#include <memory>
#include <string>

namespace tessaline {
namespace html {
class WorkingCopy;
}
}

// An HTML message from a template file (see the top of this file).
class TESSALINE_API PSendMailHTML : public PSendMail {
public:
    // Takes a working folder of its own in the outbox (the outbox is made when
    // missing); when none can be had, the reason stays for the operations that copy.
    // The placeholder size starts as the settings give it.
    PSendMailHTML();
    // Shares other's working folder and file, and continues its editing.
    PSendMailHTML(const PSendMailHTML& other);
    // As the copy constructor, giving up this object's own folder.
    PSendMailHTML& operator=(const PSendMailHTML& other);
    // Lets go of the working folder (its files stay until the use count falls to 0).
    ~PSendMailHTML() override;

    // Puts body into the working file as the user's text in one step.
    void SetBody(const PMBString& body) override;

    // Copies the template with identifier id into the working file, unless force is
    // false and it is the template already copied. False when the template file does
    // not exist or the copy failed (then the identifier becomes 1), with LastError
    // naming the missing file or the cause.
    virtual bool SetHTMLTemplateId(unsigned long id, bool force);
    // Copies the template file at path into the working file, as SetHTMLTemplateId
    // does (same failures); the identifier then reads 0. For an HTML mail, e.g. with
    // NTessalineConfig::GetHTMLMailTemplate(): a photo mail's decorations come only
    // with SetHTMLTemplateId.
    bool SetHTMLTemplateFile(const PMBString& path);
    // Prepares character-wise editing; true when the User-text marker was found.
    virtual bool StartBody();
    // Writes c behind the text entered so far; returns the whole text entered.
    PMBString AddBody(char c);
    // Replaces the text entered so far by text.
    void UpdateBody(const PMBString& text);
    // Ends the editing.
    void StopBody();
    // Writes a width of 350 and the height scaled to width x height; true when the
    // User-photo marker was found.
    bool UpdatePlaceHolder(unsigned long width, unsigned long height);

    // Checks that the template file follows the template format (docs/templates.md),
    // with the marker recognition the editing and the photo mail use. False when it
    // does not or cannot be read; *problems (when given) then holds one sentence per
    // problem, each on its own line, naming the line to blame.
    static bool CheckHTMLTemplate(const PMBString& file, PMBString* problems);

    // Whether the message carries the user's text (as SetBody or the editing gave
    // it, made plain: see the top of this file) as a plain text alternative: a
    // multipart/alternative whose text/plain part comes first and whose last part
    // is the HTML (or, for a photo mail, the multipart/related whole), so that a
    // reader that shows no HTML shows the text. Until it is called, the setting
    // "Plain text alternative" decides, read at every build (off by default). Copies
    // carry the choice.
    void SetPlainTextAlternative(bool on);
    bool PlainTextAlternative() const;   // the choice made, else the setting

    unsigned long HTMLTemplateId() const;   // 0xFFFFFFFF before the first copy, 0 after a file's
    PMBString GetTempHTMLName() const;      // the working HTML file's path, whether it exists or not
    unsigned long GetImageWidth() const;    // the placeholder width StartBody writes
    unsigned long GetImageHeight() const;   // the placeholder height StartBody writes

protected:
    bool CreateHeader() override;   // text/html
    // Makes the message a multipart/alternative of the user's text and what the
    // message held, when PlainTextAlternative() is on; the last step of formatting.
    void AddTextAlternative();
    // The same, with appended (CR LF line ends) behind the text after an empty line,
    // when it is not empty.
    void AddTextAlternative(const std::string& appended);
    // The working file's lines as the body, with CR LF line ends; false when the
    // file is missing or empty, or an edit could not be written (EditingWritten).
    bool FormatMessage() override;
    // False, with the reason in LastError(), when an edit of this copy of the
    // template could not be written: the file's text is then not the user's.
    bool EditingWritten();
    // False, with the reason in LastError(), when there is no working file to send:
    // no template was chosen, or the choice failed (its reason is kept and given).
    bool TemplateCopied();
    // False, with the reason in LastError(), when this object has no working folder.
    // A folder the clean-up removed while the object lived on is made again (and
    // recorded again, before any file in it).
    bool WorkingFolderReady();
    // Reads the whole file byte for byte into out; false (out empty) when it is
    // missing, no regular file (a FIFO, a device) or cannot be opened.
    bool PutFileInString(const char* path, std::string& out);

    // The folder of this object's working files (ending with the separator).
    PMBString itsWorkingFolder;
    // Why there is no working folder, when the outbox would not take one ("" when
    // there is one): then nothing is copied, and the operations that would copy
    // fail with this reason.
    PMBString itsWorkingFolderError;
    PMBString itsTemplateProblem;               // why the last template choice failed ("" after a copy)
    PMBString itsTempHTMLName;                  // the working HTML file in the working folder
    unsigned long itsHTMLTemplateId;            // as HTMLTemplateId() gives it
    std::unique_ptr<std::string> itsBodyText;   // the text entered since StartBody; never null
    std::unique_ptr<std::string> itsBodyTail;   // the template's text behind the user's, from StartBody; never null
    long itsBodyEnd;                            // where the user's text ends in the file; -1 before a scan
    long itsBodyStart;                          // where it begins; -1 before a scan
    unsigned long itsImageWidth;                // as GetImageWidth() gives it
    unsigned long itsImageHeight;               // as GetImageHeight() gives it
    signed char itsTextAlternative;             // -1: as the setting says; 0: without; 1: with

private:
    // The work of SetHTMLTemplateId and SetHTMLTemplateFile; what names the template
    // in a failure's reason, id is what the identifier becomes.
    bool CopyTemplate(const PMBString& path, const PMBString& what, unsigned long id);
    // What the editing knows of the current copy, to edit it in any order of calls.
    std::unique_ptr<tessaline::html::WorkingCopy> itsWorkingCopy;
};

#endif
