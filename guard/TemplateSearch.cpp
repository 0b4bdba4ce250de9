#include "guard/TemplateSearch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace mq {
namespace ostrel {

namespace {

// Variance below this (grey levels squared per pixel) is a flat patch with nothing to compare.
constexpr double kFlatVariance = 1e-3;
// Side of the correlation cells in template pixels.
constexpr int kCellSide = 4;

}  // namespace

void TemplateSearch::reserve(int cols, int rows, int maxCols, int maxRows) {
    cols_ = cols;
    rows_ = rows;
    const std::size_t n = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
    template_.assign(n, 0.0f);
    centred_.assign(n, 0.0f);
    cellCols_ = std::max(1, cols / kCellSide);
    cellRows_ = std::max(1, rows / kCellSide);
    const auto split = [](int length, int cells, std::vector<int>& cellOf, std::vector<int>& first) {
        cellOf.resize(static_cast<std::size_t>(length));
        first.resize(static_cast<std::size_t>(cells) + 1);
        for (int c = 0; c <= cells; ++c) first[c] = c * length / cells;
        for (int c = 0; c < cells; ++c)
            for (int i = first[c]; i < first[c + 1]; ++i) cellOf[i] = c;
    };
    split(cols, cellCols_, cellOfCol_, cellCol0_);
    split(rows, cellRows_, cellOfRow_, cellRow0_);
    cellNorm_.assign(static_cast<std::size_t>(cellCols_) * cellRows_, 0.0f);
    const std::size_t regionCols = static_cast<std::size_t>(std::max(maxCols, cols));
    const std::size_t regionRows = static_cast<std::size_t>(std::max(maxRows, rows));
    sum_.resize((regionCols + 1) * (regionRows + 1));
    square_.resize(sum_.size());
    products_.resize(regionCols * cellNorm_.size());
    cellSum_.resize(regionCols);
    scores_.resize(regionCols * regionRows);
}

void TemplateSearch::setTemplate(const float* pixels) {
    std::copy(pixels, pixels + template_.size(), template_.begin());
    for (int cr = 0; cr < cellRows_; ++cr) {
        for (int cc = 0; cc < cellCols_; ++cc) {
            double mean = 0.0;
            int count = 0;
            for (int i = cellRow0_[cr]; i < cellRow0_[cr + 1]; ++i)
                for (int j = cellCol0_[cc]; j < cellCol0_[cc + 1]; ++j, ++count) mean += pixels[i * cols_ + j];
            mean /= count;
            double energy = 0.0;
            for (int i = cellRow0_[cr]; i < cellRow0_[cr + 1]; ++i) {
                for (int j = cellCol0_[cc]; j < cellCol0_[cc + 1]; ++j) {
                    const float centred = static_cast<float>(pixels[i * cols_ + j] - mean);
                    centred_[static_cast<std::size_t>(i) * cols_ + j] = centred;
                    energy += static_cast<double>(centred) * centred;
                }
            }
            cellNorm_[static_cast<std::size_t>(cr) * cellCols_ + cc] =
                energy > kFlatVariance * count ? static_cast<float>(std::sqrt(energy)) : 0.0f;
        }
    }
}

Match TemplateSearch::search(const float* region, int regionCols, int regionRows, int exclusionCols, int exclusionRows,
                             Match* excluded, float* excludedMean) {
    Match best;
    if (excluded) *excluded = Match{};
    const int placementCols = regionCols - cols_ + 1;
    const int placementRows = regionRows - rows_ + 1;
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
            s[c + 1] = sAbove[c + 1] + rowSum;
            q[c + 1] = qAbove[c + 1] + rowSquare;
        }
    }
    int usable = 0;
    for (float norm : cellNorm_) usable += norm > 0.0f ? 1 : 0;
    const float share = usable > 0 ? 1.0f / static_cast<float>(usable) : 0.0f;
    const std::size_t pc = static_cast<std::size_t>(placementCols);
    float* products = products_.data();
    float* cellSum = cellSum_.data();
    for (int v = 0; v < placementRows; ++v) {
        std::fill(products, products + pc * cellNorm_.size(), 0.0f);
        for (int i = 0; i < rows_; ++i) {
            const float* line = region + static_cast<std::ptrdiff_t>(v + i) * regionCols;
            const float* weights = &centred_[static_cast<std::size_t>(i) * cols_];
            float* cellRow = products + static_cast<std::size_t>(cellOfRow_[i]) * cellCols_ * pc;
            for (int j = 0; j < cols_; ++j) {
                const float w = weights[j];
                const float* source = line + j;
                float* target = cellRow + static_cast<std::size_t>(cellOfCol_[j]) * pc;
                for (std::size_t u = 0; u < pc; ++u) target[u] += w * source[u];
            }
        }
        std::fill(cellSum, cellSum + pc, 0.0f);
        for (int cr = 0; cr < cellRows_; ++cr) {
            const double* sTop = &sum_[(v + cellRow0_[cr]) * stride];
            const double* sBottom = &sum_[(v + cellRow0_[cr + 1]) * stride];
            const double* qTop = &square_[(v + cellRow0_[cr]) * stride];
            const double* qBottom = &square_[(v + cellRow0_[cr + 1]) * stride];
            for (int cc = 0; cc < cellCols_; ++cc) {
                const std::size_t cell = static_cast<std::size_t>(cr) * cellCols_ + cc;
                const float norm = cellNorm_[cell];
                if (norm <= 0.0f) continue;
                const int c0 = cellCol0_[cc];
                const int c1 = cellCol0_[cc + 1];
                const double n = static_cast<double>(c1 - c0) * (cellRow0_[cr + 1] - cellRow0_[cr]);
                const float* product = products + cell * pc;
                for (std::size_t u = 0; u < pc; ++u) {
                    const double total = sBottom[u + c1] - sBottom[u + c0] - sTop[u + c1] + sTop[u + c0];
                    const double squares = qBottom[u + c1] - qBottom[u + c0] - qTop[u + c1] + qTop[u + c0];
                    const double variance = squares - total * total / n;
                    if (variance <= kFlatVariance * n || product[u] <= 0.0f) continue;
                    cellSum[u] += static_cast<float>(std::min(1.0, product[u] / (std::sqrt(variance) * norm)));
                }
            }
        }
        float* scores = &scores_[static_cast<std::size_t>(v) * pc];
        for (int u = 0; u < placementCols; ++u) {
            scores[u] = cellSum[u] * share;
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

Match TemplateSearch::bestNear(double column, double row, double radius, double penalty) const {
    Match best;
    double bestValue = -1e30;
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
