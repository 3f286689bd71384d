// The tests' window on the library's static state: the use count and the list of
// files to delete. Every test that changes them leaves the count where it found
// it and the list empty; Restore() puts that right after a failed expectation.
#ifndef TESSALINE_TEST_PSENDMAILINSPECTOR_H
#define TESSALINE_TEST_PSENDMAILINSPECTOR_H

#include "PSendMail.h"

#include <string>
#include <vector>

class PSendMailInspector {
public:
    static long Count() { return PSendMail::isInitialized; }
    static unsigned long FileCount() { return PSendMail::itsTempFileList.Count(); }
    static std::string NewestFile() { return PSendMail::itsTempFileList.GetAnObject(0).GetData()->Path(); }
    // The recorded paths, newest first.
    static std::vector<std::string> TempFiles()
    {
        std::vector<std::string> paths;
        for (unsigned long i = 0; i < PSendMail::itsTempFileList.Count(); ++i)
            paths.push_back(PSendMail::itsTempFileList.GetAnObject(i).GetData()->Path());
        return paths;
    }
    static void Record(const std::string& path) { PSendMail::AddTempFileList(PMBString(path)); }

    // Brings the count back to count; the list is emptied without deleting anything.
    static void Restore(long count)
    {
        PSendMail::isInitialized = count;
        while (PSendMail::itsTempFileList.Count() > 0)
            PSendMail::itsTempFileList.RemoveAnIdx(0);
    }
};

#endif
