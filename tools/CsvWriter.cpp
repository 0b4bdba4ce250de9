/*
 * Writes per-frame reports as comma-separated text from a list of columns, each a name, a function
 * that prints its cell and a flag for blanking it while the mode is FREE. The constructor lays
 * down the standard columns and others may append theirs. Header and rows walk the same list, so a
 * column added after the header would give rows more fields than it names.
 */
#include "tools/CsvWriter.h"

#include <cstdio>
#include <utility>

#include "ostrel/Ostrel.h"
#include "tools/ModeNames.h"

namespace mq {
namespace tools {

namespace {

using Params = mq::ostrel::OstrelParams;

// Captures a pointer to the member, not a value, so one cell function reads its field from
// whichever row it is handed.
CsvWriter::Cell integer(int32_t Params::*field) {
    return [field](std::ostream& out, const FrameReport& r) { out << r.params.*field; };
}

/// The program never sets a locale, so snprintf writes a decimal point: a decimal comma would
/// split a field in two.
CsvWriter::Cell real(float Params::*field, const char* format) {
    return [field, format](std::ostream& out, const FrameReport& r) {
        // Room for the longest finite float: 39 digits, a sign, a point and five decimals make 46
        // characters, plus the terminator.
        char text[48];
        std::snprintf(text, sizeof text, format, static_cast<double>(r.params.*field));
        out << text;
    };
}

/// A file name is quoted when it holds a comma, a quote or a line break.
void writeQuoted(std::ostream& out, const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) {
        out << text;
        return;
    }
    out << '"';
    // A quote inside the text is doubled, so a"b,c is written as "a""b,c".
    for (char c : text) out << (c == '"' ? "\"\"" : std::string(1, c));
    out << '"';
}

}  // namespace

// Keeps a reference to the stream, which has to outlive the writer.
CsvWriter::CsvWriter(std::ostream& out, bool objectColumn) : out_(out) {
    addColumn("frame", [](std::ostream& o, const FrameReport& r) { o << r.frame; }, false);
    if (objectColumn) addColumn("object", [](std::ostream& o, const FrameReport& r) { o << r.object; }, false);
    addColumn("mode", [](std::ostream& o, const FrameReport& r) { o << modeName(r.params.mode); }, false);
    addColumn("rectX", integer(&Params::rectX), true);
    addColumn("rectY", integer(&Params::rectY), true);
    addColumn("rectWidth", integer(&Params::rectWidth), true);
    addColumn("rectHeight", integer(&Params::rectHeight), true);
    addColumn("objectX", integer(&Params::objectX), true);
    addColumn("objectY", integer(&Params::objectY), true);
    addColumn("objectWidth", integer(&Params::objectWidth), true);
    addColumn("objectHeight", integer(&Params::objectHeight), true);
    addColumn("velX", real(&Params::velX, "%.4f"), true);
    addColumn("velY", real(&Params::velY, "%.4f"), true);
    addColumn("correlation", real(&Params::correlation, "%.5f"), true);
    addColumn("processingMks", [](std::ostream& o, const FrameReport& r) { o << r.processingMks; }, false);
    addColumn("file", [](std::ostream& o, const FrameReport& r) { writeQuoted(o, r.file); }, false);
}

void CsvWriter::addColumn(std::string name, Cell cell, bool emptyWhileFree) {
    columns_.push_back({std::move(name), std::move(cell), emptyWhileFree});
}

void CsvWriter::writeHeader() {
    for (std::size_t i = 0; i < columns_.size(); ++i) out_ << (i ? "," : "") << columns_[i].name;
    out_ << '\n';
}

void CsvWriter::writeRow(const FrameReport& report) {
    const bool free = report.params.mode == static_cast<uint32_t>(mq::ostrel::OstrelMode::FREE);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i) out_ << ',';
        // Only the cell is skipped, not its comma. With the standard columns a FREE row has eleven
        // empty fields between mode and processingMks, and later values stay under their names.
        if (!(free && columns_[i].emptyWhileFree)) columns_[i].cell(out_, report);
    }
    out_ << '\n';
}

}  // namespace tools
}  // namespace mq
