#pragma once

// The cells of one CSV line of the tools' output, which quotes nothing: split at every comma.

#include <string>
#include <vector>

namespace mq {
namespace fixture {

inline std::vector<std::string> csvCells(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t begin = 0;
    for (;;) {
        const auto comma = line.find(',', begin);
        cells.push_back(line.substr(begin, comma - begin));
        if (comma == std::string::npos) return cells;
        begin = comma + 1;
    }
}

}  // namespace fixture
}  // namespace mq
