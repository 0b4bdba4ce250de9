#include "tools/CsvWriter.h"

#include <cstdio>

#include "tools/ModeNames.h"

namespace mq {
namespace tools {

CsvWriter::CsvWriter(std::ostream& out) : out_(out) {}

void CsvWriter::writeHeader() {
    out_ << "frame,mode,rectX,rectY,rectWidth,rectHeight,objectX,objectY,objectWidth,objectHeight,"
            "velX,velY,correlation,processingMks\n";
}

void CsvWriter::writeRow(long long frameIndex, const mq::ostrel::OstrelParams& p, int64_t processingMks) {
    // The program never sets a locale, so snprintf writes a decimal point: a decimal comma would
    // split a field in two.
    char floats[96];
    std::snprintf(floats, sizeof floats, "%.4f,%.4f,%.5f", static_cast<double>(p.velX), static_cast<double>(p.velY),
                  static_cast<double>(p.correlation));
    out_ << frameIndex << ',' << modeName(p.mode) << ',' << p.rectX << ',' << p.rectY << ',' << p.rectWidth << ','
         << p.rectHeight << ',' << p.objectX << ',' << p.objectY << ',' << p.objectWidth << ',' << p.objectHeight << ','
         << floats << ',' << processingMks << '\n';
}

}  // namespace tools
}  // namespace mq
