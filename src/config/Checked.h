// The mail classes' way to an NTessalineConfig value. The exported getters give a
// failure value ("" or 0) when the preference store cannot be read; inside the
// library that must stop the operation with the reason, not pass for a setting.
// Internal; not installed.
#ifndef TESSALINE_CONFIG_CHECKED_H
#define TESSALINE_CONFIG_CHECKED_H

#include "NTessalineConfig.h"
#include "PFailureKind.h"

#include <exception>

#include <stdexcept>
#include <string>

namespace tessaline {
namespace config {

// value, the result of a getter called on this thread just before (as the argument);
// throws StoreUnreadable (a std::runtime_error) with NTessalineConfig::LastError()
// when that getter failed.
struct StoreUnreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class T>
T Checked(T value)
{
    const PMBString why = NTessalineConfig::LastError();
    if (!why.IsEmpty())
        throw StoreUnreadable(why.Std());
    return value;
}

// Why the last GetOutboxDirectory gave a path that cannot be used: the outbox it
// names cannot be made or written, and the private temporary folder could not
// stand in for it either (another user's, a link); "" when it is usable. For the
// report of a working file that cannot be made there, which would otherwise name
// the outbox alone.
std::string OutboxProblem();

// The kind of a failure caught at the edge of an exported operation: the settings'
// when Checked found the store unreadable, otherwise the kind given.
inline PFailureKind KindOf(const std::exception& e, PFailureKind otherwise)
{
    return dynamic_cast<const StoreUnreadable*>(&e) ? PFailureKind::kSettings : otherwise;
}

// Its step, likewise.
inline PFailureStep StepOf(const std::exception& e, PFailureStep otherwise)
{
    return dynamic_cast<const StoreUnreadable*>(&e) ? PFailureStep::kSettings : otherwise;
}

}  // namespace config
}  // namespace tessaline

#endif
