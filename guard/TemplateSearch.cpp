/*
 * Scores how well a small template matches at every placement in a grey region, by correlating
 * overlapping cells separately and averaging them. reserve lays out the cells and sizes the
 * buffers, setTemplate prepares each cell's weights, and search fills a table of scores. scoreNear
 * and bestNear read that table, so they answer for the latest search until the next one overwrites
 * it. The calls must come in that order.
 */
#include "guard/TemplateSearch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "engine/support/SimdLoop.h"

namespace mq {
namespace ostrel {

namespace {

// Variance below this (grey levels squared per pixel) is a flat patch with nothing to compare.
constexpr double kFlatVariance = 1e-3;
// Smallest side of a correlation cell in template pixels.
constexpr int kMinCellSide = 4;

/// products[u] += w * source[u]. Each placement is computed on its own, so the vector lanes give
/// the bits of the loop run in order.
void accumulateProducts(float w, const float* source, float* products, std::size_t count) {
    ORVALIS_SIMD()
    for (std::size_t u = 0; u < count; ++u) products[u] += w * source[u];
}

}  // namespace

// Must run before the other methods. search does not check its region against the buffers, so
// regions have to stay within maxCols x maxRows, or within the template's own size where that is
// larger.
void TemplateSearch::reserve(int cols, int rows, int maxCols, int maxRows) {
    cols_ = cols;
    rows_ = rows;
    template_.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0.0f);
    // A 24 x 16 template gets cells of side 8 every 4 pixels: 5 across and 3 down, 15 in all.
    const int side = std::max(kMinCellSide, std::min(cols, rows) / 2);
    const auto starts = [side](int length) {
        const int cellSide = std::min(side, length);
        const int step = std::max(1, cellSide / 2);
        std::vector<int> first;
        for (int start = 0; start + cellSide <= length; start += step) first.push_back(start);
        // A last cell is set flush with the end when the steps fall short: for length 18, starts
        // 0, 4 and 8 reach only 16, so 10 is added.
        if (first.back() + cellSide < length) first.push_back(length - cellSide);
        return std::make_pair(first, cellSide);
    };
    const auto [colStarts, cellCols] = starts(cols);
    const auto [rowStarts, cellRows] = starts(rows);
    cells_.clear();
    std::size_t offset = 0;
    for (int r0 : rowStarts) {
        for (int c0 : colStarts) {
            cells_.push_back({c0, r0, c0 + cellCols, r0 + cellRows, offset, 0.0f});
            offset += static_cast<std::size_t>(cellCols) * cellRows;
        }
    }
    centred_.assign(offset, 0.0f);
    const std::size_t regionCols = static_cast<std::size_t>(std::max(maxCols, cols));
    const std::size_t regionRows = static_cast<std::size_t>(std::max(maxRows, rows));
    sum_.resize((regionCols + 1) * (regionRows + 1));
    square_.resize(sum_.size());
    products_.resize(regionCols);
    cellSum_.resize(regionCols);
    scores_.resize(regionCols * regionRows);
}

void TemplateSearch::setTemplate(const float* pixels) {
    std::copy(pixels, pixels + template_.size(), template_.begin());
    for (Cell& cell : cells_) {
        double mean = 0.0;
        for (int i = cell.row0; i < cell.row1; ++i)
            for (int j = cell.col0; j < cell.col1; ++j) mean += pixels[i * cols_ + j];
        const int count = (cell.row1 - cell.row0) * (cell.col1 - cell.col0);
        mean /= count;
        double energy = 0.0;
        float* centred = &centred_[cell.offset];
        for (int i = cell.row0; i < cell.row1; ++i) {
            for (int j = cell.col0; j < cell.col1; ++j) {
                // With the mean removed the weights sum to about zero, so search can multiply them
                // with raw region pixels without subtracting the region's mean.
                const float value = static_cast<float>(pixels[i * cols_ + j] - mean);
                *centred++ = value;
                energy += static_cast<double>(value) * value;
            }
        }
        // A norm of 0 marks a flat cell, which search and work leave out. The energy is a sum over
        // the cell, so the threshold grows with it: 0.064 for 64 pixels.
        cell.norm = energy > kFlatVariance * count ? static_cast<float>(std::sqrt(energy)) : 0.0f;
    }
}

Match TemplateSearch::search(const float* region, int regionCols, int regionRows, int exclusionCols, int exclusionRows,
                             Match* excluded, float* excludedMean) {
    Match best;
    // Cleared before the early return, so a caller never sees an earlier result.
    if (excluded) *excluded = Match{};
    const int placementCols = regionCols - cols_ + 1;
    const int placementRows = regionRows - rows_ + 1;
    // Stored even when the template does not fit, so that scoreNear and bestNear find no
    // placements instead of old ones.
    placementCols_ = std::max(placementCols, 0);
    placementRows_ = std::max(placementRows, 0);
    if (placementCols <= 0 || placementRows <= 0) return best;
    const std::size_t stride = static_cast<std::size_t>(regionCols) + 1;
    for (int c = 0; c <= regionCols; ++c) sum_[c] = square_[c] = 0.0;
    for (int r = 0; r < regionRows; ++r) {
        double rowSum = 0.0;
        double rowSquare = 0.0;
        const float* line = region + static_cast<std::ptrdiff_t>(r) * regionCols;
        double* s = &sum_[(r + 1) * stride];
        double* q = &square_[(r + 1) * stride];
        const double* sAbove = &sum_[r * stride];
        const double* qAbove = &square_[r * stride];
        s[0] = q[0] = 0.0;
        for (int c = 0; c < regionCols; ++c) {
            rowSum += line[c];
            rowSquare += static_cast<double>(line[c]) * line[c];
            // Each entry holds the sum of all pixels above and to the left, so any cell's sum
            // later takes four reads whatever its size. The extra zero row and column spare the
            // edges a special case.
            s[c + 1] = sAbove[c + 1] + rowSum;
            q[c + 1] = qAbove[c + 1] + rowSquare;
        }
    }
    int usable = 0;
    for (const Cell& cell : cells_) usable += cell.norm > 0.0f ? 1 : 0;
    // Only flat template cells leave the average. A cell whose patch in the region is flat or
    // unlike it still counts as 0: with 3 of 15 cells covered and the rest perfect, the score is
    // 0.8. Without usable cells every score is 0.
    const float share = usable > 0 ? 1.0f / static_cast<float>(usable) : 0.0f;
    const std::size_t pc = static_cast<std::size_t>(placementCols);
    float* products = products_.data();
    float* cellSum = cellSum_.data();
    for (int v = 0; v < placementRows; ++v) {
        std::fill(cellSum, cellSum + pc, 0.0f);
        for (const Cell& cell : cells_) {
            if (cell.norm <= 0.0f) continue;
            std::fill(products, products + pc, 0.0f);
            const float* weights = &centred_[cell.offset];
            for (int i = cell.row0; i < cell.row1; ++i) {
                const float* line = region + static_cast<std::ptrdiff_t>(v + i) * regionCols;
                // One weight is applied to a whole row of placements at a time, which keeps the
                // inner loop on consecutive pixels. The last read is line[regionCols - 1], as j +
                // pc - 1 is at most that.
                for (int j = cell.col0; j < cell.col1; ++j) accumulateProducts(*weights++, line + j, products, pc);
            }
            const double* sTop = &sum_[(v + cell.row0) * stride];
            const double* sBottom = &sum_[(v + cell.row1) * stride];
            const double* qTop = &square_[(v + cell.row0) * stride];
            const double* qBottom = &square_[(v + cell.row1) * stride];
            const int c0 = cell.col0;
            const int c1 = cell.col1;
            const double n = static_cast<double>(c1 - c0) * (cell.row1 - cell.row0);
            for (std::size_t u = 0; u < pc; ++u) {
                const double total = sBottom[u + c1] - sBottom[u + c0] - sTop[u + c1] + sTop[u + c0];
                const double squares = qBottom[u + c1] - qBottom[u + c0] - qTop[u + c1] + qTop[u + c0];
                // This is the sum of squared deviations, n times the variance, hence the threshold
                // times n. The test also keeps rounding from passing a negative value to the
                // square root.
                const double variance = squares - total * total / n;
                if (variance <= kFlatVariance * n || products[u] <= 0.0f) continue;
                cellSum[u] += static_cast<float>(std::min(1.0, products[u] / (std::sqrt(variance) * cell.norm)));
            }
        }
        float* scores = &scores_[static_cast<std::size_t>(v) * pc];
        for (int u = 0; u < placementCols; ++u) {
            scores[u] = cellSum[u] * share;
            // The strict comparison keeps the first of equal placements, in row order.
            if (scores[u] > best.score) best = {u, v, scores[u]};
        }
    }
    if (excluded) {
        double total = 0.0;
        int count = 0;
        for (int v = 0; v < placementRows; ++v) {
            const float* scores = &scores_[static_cast<std::size_t>(v) * pc];
            const bool rowNear = std::abs(v - best.row) < exclusionRows;
            for (int u = 0; u < placementCols; ++u) {
                // Skipped only when near in both directions. With an exclusion of 8 columns, a
                // placement 7 columns away in a near row is skipped and one 8 away counts.
                if (rowNear && std::abs(u - best.column) < exclusionCols) continue;
                total += scores[u];
                ++count;
                if (scores[u] > excluded->score) *excluded = {u, v, scores[u]};
            }
        }
        if (excludedMean) *excludedMean = count > 0 ? static_cast<float>(total / count) : 0.0f;
    }
    return best;
}

// Depends on the norms, so it is 0 between reserve and setTemplate.
double TemplateSearch::work() const {
    double products = 0.0;
    for (const Cell& cell : cells_)
        if (cell.norm > 0.0f) products += static_cast<double>(cell.col1 - cell.col0) * (cell.row1 - cell.row0);
    return products;
}

// Positions outside the table are clamped to its edge. Real scores are not negative, so -1 can
// only mean there were no placements.
float TemplateSearch::scoreNear(double column, double row) const {
    if (placementCols_ <= 0 || placementRows_ <= 0) return -1.0f;
    const int u = std::clamp(static_cast<int>(std::lround(column)), 0, placementCols_ - 1);
    const int v = std::clamp(static_cast<int>(std::lround(row)), 0, placementRows_ - 1);
    return scores_[static_cast<std::size_t>(v) * placementCols_ + u];
}

Match TemplateSearch::bestNear(double column, double row, double radius, double penalty) const {
    Match best;
    double bestValue = -1e30;
    // The floor of 1 avoids dividing by zero for a tiny radius. With penalty 0.2 and radius 10, a
    // placement 5 away loses 0.002 * 25 = 0.05, so a score of 0.75 there yields to 0.72 at the
    // centre.
    const double scale = penalty / std::max(radius * radius, 1.0);
    for (int v = 0; v < placementRows_; ++v) {
        const float* scores = &scores_[static_cast<std::size_t>(v) * placementCols_];
        const double dv = v - row;
        for (int u = 0; u < placementCols_; ++u) {
            const double du = u - column;
            const double value = scores[u] - scale * (du * du + dv * dv);
            if (value > bestValue) {
                bestValue = value;
                best = {u, v, scores[u]};
            }
        }
    }
    return best;
}

}  // namespace ostrel
}  // namespace mq
