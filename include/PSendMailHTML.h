// PSendMailHTML: an HTML message made from a template file.
//
// SetHTMLTemplateId copies the template into the working HTML file of the outbox
// (GetTempHTMLName(), fixed at construction). Each object has a folder of its own
// in the outbox for its working files, shared only with its copies: messages
// composed at the same time, in one process or in several, never share a file. The editing operations change that file in place: the user's
// text goes behind the line that follows the User-text marker, and the photo
// placeholder's width and height attributes are overwritten below the User-photo
// marker. SendMail sends the file's lines as the text/html body.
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

class TESSALINE_API PSendMailHTML : public PSendMail {
public:
    PSendMailHTML();
    PSendMailHTML(const PSendMailHTML& other);
    PSendMailHTML& operator=(const PSendMailHTML& other);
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

    unsigned long HTMLTemplateId() const;   // 0xFFFFFFFF before the first copy, 0 after a file's
    PMBString GetTempHTMLName() const;
    unsigned long GetImageWidth() const;
    unsigned long GetImageHeight() const;

protected:
    bool CreateHeader() override;
    bool FormatMessage() override;
    // False, with the reason in LastError(), when an edit of this copy of the
    // template could not be written: the file's text is then not the user's.
    bool EditingWritten();
    // Reads the whole file byte for byte into out; false (out empty) when it is
    // missing or cannot be opened.
    bool PutFileInString(const char* path, std::string& out);

    // The folder of this object's working files (ending with the separator), and
    // why there is none, when the outbox would not take one: then nothing is
    // copied, and the operations that would copy fail with that reason.
    PMBString itsWorkingFolder;
    PMBString itsWorkingFolderError;
    PMBString itsTempHTMLName;
    unsigned long itsHTMLTemplateId;
    std::unique_ptr<std::string> itsBodyText;
    std::unique_ptr<std::string> itsBodyTail;
    long itsBodyEnd;
    long itsBodyStart;
    unsigned long itsImageWidth;
    unsigned long itsImageHeight;

private:
    // The work of SetHTMLTemplateId and SetHTMLTemplateFile; what names the template
    // in a failure's reason, id is what the identifier becomes.
    bool CopyTemplate(const PMBString& path, const PMBString& what, unsigned long id);
    // What the editing knows of the current copy, to edit it in any order of calls.
    std::unique_ptr<tessaline::html::WorkingCopy> itsWorkingCopy;
};

#endif
