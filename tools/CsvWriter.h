#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ostrel/OstrelParams.h"

namespace mq {
namespace tools {

/// What one row reports: the frame, the published record in input frame pixels, the measured
/// processing time and, for an image sequence, the frame's file.
struct FrameReport {
    long long frame{0};
    uint32_t object{0};  ///< the object's id in a run of several, for the column `object`
    mq::ostrel::OstrelParams params;
    int64_t processingMks{0};
    std::string file;
};

/// Writes the per-frame CSV: a header line, then one row per frame. The standard columns are
/// frame, mode (by name), rectangle, object, velocity, correlation, processingMks and file;
/// further columns are appended with addColumn before the header is written.
class CsvWriter {
public:
    using Cell = std::function<void(std::ostream&, const FrameReport&)>;

    /// With `objectColumn` (a run of several objects) the column `object` follows `frame`.
    explicit CsvWriter(std::ostream& out, bool objectColumn = false);

    /// Appends a column; with `emptyWhileFree` its cells stay empty in rows whose mode is FREE.
    void addColumn(std::string name, Cell cell, bool emptyWhileFree);

    void writeHeader();
    void writeRow(const FrameReport& report);

private:
    struct Column {
        std::string name;
        Cell cell;
        bool emptyWhileFree;
    };
    std::ostream& out_;
    std::vector<Column> columns_;
};

}  // namespace tools
}  // namespace mq
