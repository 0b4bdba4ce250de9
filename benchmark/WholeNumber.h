#pragma once

// The benchmark programs' reading of a whole-number option value.

#include <cstdlib>

namespace mq {
namespace benchmark {

/// True, with the number in `value`, when `text` is a whole number from low to high and nothing
/// else; otherwise false, leaving `value` as it was.
inline bool parseWholeNumber(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace benchmark
}  // namespace mq
