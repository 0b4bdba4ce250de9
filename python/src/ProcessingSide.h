#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "ImageView.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace orvalis_python {

/// The processing operations of a bound tracker (orvalis.Tracker, orvalis.GuardedTracker). They
/// release the GIL while the tracker works, and the tracker allows them on one thread at a time
/// only; the lock keeps two Python threads from running them concurrently.
class ProcessingSide {
public:
    /// initOstrel on a copy of `params` once their ranges are checked (ValueError otherwise).
    bool init(mq::ostrel::Ostrel& tracker, const mq::ostrel::OstrelParams& params);
    /// processFrame on `view`, after copying `copyFrom` into a buffer kept for the next frames
    /// when the image was not contiguous (copyFrom.origin set).
    bool process(mq::ostrel::Ostrel& tracker, mq::video::Frame& view, const StridedPixels& copyFrom);
    /// getImage into `image`.
    void image(mq::ostrel::Ostrel& tracker, int type, mq::video::Frame& image);

private:
    std::mutex processing;
    std::vector<uint8_t> copied;
};

}  // namespace orvalis_python
