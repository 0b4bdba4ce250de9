#pragma once

// Internal: hands a GuardedTracker's guard the grey table its stream shares.

#include "guard/GreyTable.h"
#include "guard/GuardedTracker.h"

namespace mq {
namespace ostrel {

struct GuardTableAccess {
    /// The guard of `tracker` reads its frames' grey values from `table` (which must outlive it)
    /// where that costs less; null: from the frames. Before the tracker's next frame, on the
    /// thread that processes it or before that thread sees the tracker.
    static void use(GuardedTracker& tracker, GreyTable* table);
};

}  // namespace ostrel
}  // namespace mq
