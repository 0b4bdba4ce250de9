#pragma once

#include <string>
#include <vector>

#include "compare/Evaluation.h"

namespace mq {
namespace compare {

/// One Markdown table, a row per sequence and tracker; "-" where a measure does not apply.
std::string markdownTable(const std::vector<Result>& results);

/// Plots the centre error over the frames, a panel per sequence with ground truth and a line
/// per tracker, and writes it as PNG; false when the file cannot be written.
bool writeErrorPlot(const std::vector<Result>& results, const std::string& path);

}  // namespace compare
}  // namespace mq
