// The mail classes' way to an NTessalineConfig value. The exported getters give a
// failure value ("" or 0) when the preference store cannot be read; inside the
// library that must stop the operation with the reason, not pass for a setting.
// Internal; not installed.
#ifndef TESSALINE_CONFIG_CHECKED_H
#define TESSALINE_CONFIG_CHECKED_H

#include "NTessalineConfig.h"

#include <stdexcept>

namespace tessaline {
namespace config {

// value, the result of a getter called on this thread just before (as the argument);
// throws std::runtime_error with NTessalineConfig::LastError() when that getter failed.
template <class T>
T Checked(T value)
{
    const PMBString why = NTessalineConfig::LastError();
    if (!why.IsEmpty())
        throw std::runtime_error(why.Std());
    return value;
}

}  // namespace config
}  // namespace tessaline

#endif
