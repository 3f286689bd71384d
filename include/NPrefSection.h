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
//
// Connections: every read and every write opens the store and closes it again, so no
// file stays open between operations and a change the host makes between them is
// always seen. An operation that reads many entries holds an NPrefReadScope: while
// one is alive on a thread, that thread's reads share one read-only connection,
// closed when the outermost scope of the thread ends.
#ifndef TESSALINE_NPREFSECTION_H
#define TESSALINE_NPREFSECTION_H

#include "PMBString.h"
#include "TessalineExport.h"

#include <string>
#include <vector>

typedef int TypGenPrefSection;   // the host passes 1 for its application tree

// A handle on one section of the preference tree (see the top of this file).
class TESSALINE_API NPrefSection {
public:
    // The root section called name (the host's is "Corvane"); kind is kept, not
    // interpreted.
    NPrefSection(TypGenPrefSection kind, const PString& name);
    NPrefSection(const NPrefSection& other);              // the same section
    NPrefSection& operator=(const NPrefSection& other);   // the same section
    virtual ~NPrefSection();

    // The child section name, whether it exists or not; reads nothing.
    NPrefSection SubSection(const PString& name) const;
    // True when the child section name is stored (with or without entries).
    bool SubSectionExists(const PString& name) const;
    // Removes the child section name with all its entries and sections below;
    // nothing when it does not exist. Throws like the writers.
    void DeleteSubSection(const PString& name);

    // Sets *value to the string entry key; leaves it as it was when there is none
    // (an integer entry of that key included).
    void GetStringEntry(const PString& key, PString* value);
    // Stores the string entry key (nullptr stores ""), replacing an entry of either
    // kind; creates the missing sections on the way. Throws when the store cannot be
    // written.
    void SetStringEntry(const PString& key, const PString* value);
    // Sets *value to the integer entry key; leaves it as it was when there is none
    // (a string entry of that key included).
    void GetIntegerEntry(const PString& key, unsigned long* value);
    // Stores the integer entry key (nullptr stores 0), as SetStringEntry does.
    void SetIntegerEntry(const PString& key, const unsigned long* value);

    // One entry of a section as Entries gives it, for tools that show or edit the tree.
    struct Entry {
        std::string key;             // the entry's name
        bool isInteger = false;      // which of the two values holds it
        std::string text;            // string entries
        unsigned long integer = 0;   // integer entries
    };
    bool Exists() const;                                // true when this section is stored
    std::vector<std::string> SubSectionNames() const;   // the child sections' names, in name order
    std::vector<Entry> Entries() const;                 // this section's entries, in key order
    void DeleteEntry(const PString& key);               // removes entry key of either kind; throws like the writers
    std::vector<std::string> Path() const;              // the section names, root first

    // The database file this process uses.
    static std::string StoreFile();

private:
    NPrefSection(TypGenPrefSection kind, std::vector<std::string> path);
    TypGenPrefSection itsKind;
    std::vector<std::string> itsPath;
};

// While alive, the reads of the calling thread share one read-only connection to the
// store instead of opening it for each entry; the outermost scope of a thread closes
// it. Scopes nest and belong to the thread that made them (make and destroy one on
// the same thread; other threads are not affected). The shared connection holds no
// lock between reads, so other programs keep writing, and every read sees what was
// committed before it, this thread's own writes included. A read that fails drops
// the connection (the next read opens the store again), and a change of the store's
// file name is followed. Making or ending a scope never throws.
class TESSALINE_API NPrefReadScope {
public:
    NPrefReadScope() noexcept;   // starts sharing, or joins the thread's open scope
    ~NPrefReadScope();           // the outermost scope of the thread closes the connection
    NPrefReadScope(const NPrefReadScope&) = delete;
    NPrefReadScope& operator=(const NPrefReadScope&) = delete;

private:
    bool itsJoined;   // false when there was no memory to share: reads open as usual
};

#endif
