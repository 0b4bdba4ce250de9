#pragma once

#include <string>
#include <vector>

#include "compare/Evaluation.h"

namespace mq {
namespace compare {

/// What the tables count, as Markdown, for the head of a written report.
std::string measuresNote();

/// One Markdown table, a row per sequence and tracker started on the given box; "-" where a
/// measure does not apply.
std::string markdownTable(const std::vector<Result>& results);

/// The long-term scores (precision, recall, F-score, success AUC) of every sequence with ground
/// truth and tracker from each start (the given box and the moved ones), their means, and the
/// means of each tracker over the vtest.avi walkers and over the other sequences.
std::string scoresTable(const std::vector<Result>& results);

/// Success and precision plots of every tracker, the curves averaged over all its runs (every
/// start) of the sequences with ground truth, one pair of panels for the vtest.avi walkers and
/// one for the other sequences; false when the file cannot be written.
bool writeCurvePlot(const std::vector<Result>& results, const std::string& path);

/// Plots the centre error over the frames, a panel per sequence with ground truth and a line
/// per tracker, and writes it as PNG; false when the file cannot be written.
bool writeErrorPlot(const std::vector<Result>& results, const std::string& path);

}  // namespace compare
}  // namespace mq
