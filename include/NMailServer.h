// SMTPServer and NMailServer: the outgoing mail servers the host may use.
//
// An NMailServer reads the stored server once, in its constructor, from the section
// "Corvane" / "Tessaline" / "Mail SMTP server" of the preference tree; later changes
// of the tree (SetServer, CleanServers) reach only objects constructed afterwards.
// It owns its records, keeps them in descending priority and designates one as
// current (index 0 until FindServer chooses another).
//
// Probing and delivery block the calling thread; every connection and every reply
// waits at most the record's time limit ("SMTP timeout" in seconds, 30 when unset).
//
// The backup server (InitializeBackupSMTP, which nothing calls on its own) takes its
// address from the string entry "Backup SMTP server address" of "Corvane" /
// "Tessaline", 127.0.0.1 when unset; it lives outside the server section so that
// neither SetServer nor CleanServers touches it and it never makes a record appear.
#ifndef TESSALINE_NMAILSERVER_H
#define TESSALINE_NMAILSERVER_H

#include "PList.h"
#include "PMBString.h"
#include "TessalineExport.h"

class TESSALINE_API SMTPServer {
public:
    SMTPServer(PMBString address, unsigned long port, float priority);
    SMTPServer(const SMTPServer& other);
    SMTPServer& operator=(const SMTPServer& other);
    virtual ~SMTPServer();

    PMBString itsAddress;      // host name or dotted IPv4 address; may be empty
    unsigned long itsPort;     // only the low 16 bits reach the network
    float itsPriority;         // higher comes first

    // Connection settings stored beside the server (all optional).
    unsigned long itsTimeout = 30;   // seconds for a connection or a reply
    PMBString itsSecurity;           // "none" (also when empty), "starttls" or "tls"
    PMBString itsUser;               // login name; empty: no authentication
    PMBString itsCAFile;             // an extra trusted certificate file
};

class TESSALINE_API NMailServer {
public:
    NMailServer();
    NMailServer(const NMailServer& other);
    NMailServer& operator=(const NMailServer& other);
    virtual ~NMailServer();

    // The current record's address ("" with no record), port (25) and priority (1.0).
    PMBString GetAddress();
    unsigned long GetPort();
    float GetPriority();
    // The current record itself; nullptr when the list is empty.
    const SMTPServer* GetCurrent() const;
    unsigned long Count() const;

    // True when the server greets a connection with a 2xx reply.
    static bool TestSMTP(const SMTPServer* server);
    // Makes the first record (highest priority first) that TestSMTP accepts current.
    bool FindServer();
    // Stores one server in the preference tree, replacing the stored one. False when
    // the tree could not be written. This object is not changed.
    bool SetServer(const PMBString& address, unsigned long port, float priority, unsigned long);
    // Removes the stored server from the preference tree. This object is not changed.
    void CleanServers();

private:
    friend class NMailServerInspector;   // the test suite's window on the list
    void InsertSorted(SMTPServer* server);
    void InitializeBackupSMTP();
    void CopyFrom(const NMailServer& other);
    void DeleteAll();

    PList itsServers;          // SMTPServer*, owned, descending priority
    unsigned long itsCurrent;
};

#endif
