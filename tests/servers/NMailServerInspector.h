// The test suite's window on an NMailServer's list (a friend of the class).
#ifndef TESSALINE_TEST_NMAILSERVERINSPECTOR_H
#define TESSALINE_TEST_NMAILSERVERINSPECTOR_H

#include "NMailServer.h"

#include <string>

class NMailServerInspector {
public:
    static void Insert(NMailServer& list, SMTPServer* record) { list.InsertSorted(record); }
    static void AddBackup(NMailServer& list) { list.InitializeBackupSMTP(); }
    static const SMTPServer* At(const NMailServer& list, unsigned long index)
    {
        return static_cast<const SMTPServer*>(list.itsServers.GetAnObject(index));
    }
    static unsigned long Current(const NMailServer& list) { return list.itsCurrent; }

    // A record for 127.0.0.1 with a short time limit, as the probing tests need.
    static SMTPServer* Local(unsigned long port, float priority, const char* address = "127.0.0.1")
    {
        SMTPServer* record = new SMTPServer(PMBString(address), port, priority);
        record->itsTimeout = 1;
        return record;
    }
};

#endif
