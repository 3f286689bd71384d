// Runs a test under a given local time zone (a tz database name or "UTC") and puts
// the previous TZ back afterwards. The zone is read by localtime_r through tzset.
//
// The Windows C runtime knows no zone names, only "name offset [summer name]", with
// summer time by the US rules (second Sunday of March to first Sunday of November):
// there the zones the tests name become that form. The tests' instants lie in July,
// December and January, where those rules and the European ones agree.
#ifndef TESSALINE_TEST_SCOPEDZONE_H
#define TESSALINE_TEST_SCOPEDZONE_H

#include "PlatformSystem.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <utility>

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
        platform::SetEnvironment("TZ", RuntimeZone(zone));
        ::tzset();
#ifdef _WIN32
        // Wine's C runtime (8.0, measured) keeps the summer-time bias of the zone it
        // read before when tzset reads a TZ with a summer name: after the system's
        // zone (UTC here, bias 0) summer time moves the clock by nothing. The Windows
        // runtime sets the hour there, as this does.
        if (_daylight && _dstbias == 0)
            _dstbias = -3600;
#endif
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
    static std::string RuntimeZone(const std::string& zone)
    {
#ifdef _WIN32
        static const std::pair<const char*, const char*> kZones[] = {
            {"UTC", "UTC0"},          {"Europe/Berlin", "CET-1CEST"}, {"America/New_York", "EST5EDT"},
            {"Asia/Kolkata", "IST-5:30"}, {"Asia/Tokyo", "JST-9"},
        };
        for (const auto& z : kZones)
            if (zone == z.first)
                return z.second;
        throw std::invalid_argument("no Windows TZ form is known for the zone " + zone);
#else
        return zone;
#endif
    }

    bool itsHadZone = false;
    std::string itsOld;
};

}  // namespace test
}  // namespace tessaline

#endif
