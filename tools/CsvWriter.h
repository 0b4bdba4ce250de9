#pragma once

#include <cstdint>
#include <ostream>

#include "ostrel/OstrelParams.h"

namespace mq {
namespace tools {

/// Writes the per-frame CSV: a header line, then one row per frame with the published record's
/// mode (by name), rectangle, object, velocity and correlation and the measured processing time.
class CsvWriter {
public:
    explicit CsvWriter(std::ostream& out);

    void writeHeader();
    void writeRow(long long frameIndex, const mq::ostrel::OstrelParams& params, int64_t processingMks);

private:
    std::ostream& out_;
};

}  // namespace tools
}  // namespace mq
