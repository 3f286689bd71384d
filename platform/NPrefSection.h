// The host's preference tree: one section of it.
//
// An NPrefSection is a handle naming a path of sections from a root; copies and
// assignments designate the same section. Nothing is created by naming a section:
// SubSection may name a missing child, and the first write below it creates every
// missing section on the way, so readers of the same path then find it.
//
// Storage: a SQLite database shared by every process of the user. The file is
// $CORVANE_PREFERENCES when that is set, otherwise corvane/preferences.sqlite3 under
// $XDG_CONFIG_HOME (or ~/.config). Each write is one transaction; concurrent writers
// wait for each other and lose nothing.
//
// Failures: a missing store, section or entry reads as absent (the value argument
// is left as it was). A store that is there but cannot be read (damaged, not
// readable, or locked by a writer for longer than 0.2 s) makes readers throw
// std::runtime_error naming the file: a reader never stalls for seconds, and never
// passes such a store off as empty. Writers throw std::runtime_error when the store
// cannot be written.
#ifndef TESSALINE_NPREFSECTION_H
#define TESSALINE_NPREFSECTION_H

#include "PMBString.h"
#include "TessalineExport.h"

#include <string>
#include <vector>

typedef int TypGenPrefSection;   // the host passes 1 for its application tree

class TESSALINE_API NPrefSection {
public:
    NPrefSection(TypGenPrefSection kind, const PString& name);
    NPrefSection(const NPrefSection& other);
    NPrefSection& operator=(const NPrefSection& other);
    virtual ~NPrefSection();

    NPrefSection SubSection(const PString& name) const;
    bool SubSectionExists(const PString& name) const;
    void DeleteSubSection(const PString& name);

    void GetStringEntry(const PString& key, PString* value);
    void SetStringEntry(const PString& key, const PString* value);
    void GetIntegerEntry(const PString& key, unsigned long* value);
    void SetIntegerEntry(const PString& key, const unsigned long* value);

    // Browsing, for tools that show or edit the tree.
    struct Entry {
        std::string key;
        bool isInteger = false;
        std::string text;          // string entries
        unsigned long integer = 0; // integer entries
    };
    bool Exists() const;
    std::vector<std::string> SubSectionNames() const;   // in name order
    std::vector<Entry> Entries() const;                 // in key order
    void DeleteEntry(const PString& key);               // both kinds; throws like the writers
    std::vector<std::string> Path() const;              // root name first

    // The database file this process uses.
    static std::string StoreFile();

private:
    NPrefSection(TypGenPrefSection kind, std::vector<std::string> path);
    TypGenPrefSection itsKind;
    std::vector<std::string> itsPath;
};

#endif
