// Runs a test under a given local time zone (a tz database name or "UTC") and puts
// the previous TZ back afterwards. The zone is read by localtime_r through tzset.
#ifndef TESSALINE_TEST_SCOPEDZONE_H
#define TESSALINE_TEST_SCOPEDZONE_H

#include "PlatformSystem.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace tessaline {
namespace test {

class ScopedZone {
public:
    explicit ScopedZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            itsHadZone = true;
            itsOld = old;
        }
        platform::SetEnvironment("TZ", zone);
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;
    ~ScopedZone()
    {
        if (itsHadZone)
            platform::SetEnvironment("TZ", itsOld);
        else
            platform::UnsetEnvironment("TZ");
        ::tzset();
    }

private:
    bool itsHadZone = false;
    std::string itsOld;
};

}  // namespace test
}  // namespace tessaline

#endif
