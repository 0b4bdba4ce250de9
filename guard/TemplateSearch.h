#pragma once

// Internal: normalised cross-correlation of a small template over a region, without allocating
// once sized.

#include <cstddef>
#include <vector>

namespace mq {
namespace ostrel {

/// Best placement of the template in a region: top-left (column, row) and its score.
struct Match {
    int column{0};
    int row{0};
    float score{-1.0f};
};

/// Zero-mean normalised cross-correlation taken cell by cell and averaged (negative cells count
/// as 0). The cells are half the template's shorter side and overlap by half, so that each
/// holds enough of the object's structure (its outline too). Robust to gain and offset of the
/// brightness, and, unlike one correlation over the whole template, falling in proportion to
/// the share of the object covered, whatever the contrast of what covers it.
class TemplateSearch {
public:
    /// Sizes every buffer for templates of cols x rows and regions up to maxCols x maxRows.
    void reserve(int cols, int rows, int maxCols, int maxRows);

    /// Takes the template (cols x rows as reserved, row-major).
    void setTemplate(const float* pixels);
    const float* templatePixels() const { return template_.data(); }
    int cols() const { return cols_; }
    /// Products per placement: the pixels of the cells that take part, a cell's overlaps counted.
    double work() const;
    int rows() const { return rows_; }

    /// Scores every placement in the regionCols x regionRows image; the best one, and in
    /// `excluded` the best one at least (exclusionCols, exclusionRows) away from it in either
    /// direction (score -1 when there is none) and in `excludedMean` the mean score of those
    /// placements. A flat patch scores 0.
    Match search(const float* region, int regionCols, int regionRows, int exclusionCols = 0, int exclusionRows = 0,
                 Match* excluded = nullptr, float* excludedMean = nullptr);

    /// After a search: the placement maximising score - penalty * (d / radius)^2, d being its
    /// distance in placements from (column, row); its score in `Match::score` is the raw one.
    Match bestNear(double column, double row, double radius, double penalty) const;
    /// After a search: the score of the placement nearest (column, row), -1 without placements.
    float scoreNear(double column, double row) const;

private:
    int placementCols_{0};
    int placementRows_{0};
    int cols_{0};
    int rows_{0};
    std::vector<float> template_;
    struct Cell {
        int col0, row0, col1, row1;  // template pixels, exclusive ends
        std::size_t offset;          // of its centred pixels in centred_
        float norm;
    };
    std::vector<Cell> cells_;
    std::vector<float> centred_;  // each cell's template pixels minus the cell's mean, in turn
    std::vector<double> sum_;     // integral image of the region, (cols + 1) x (rows + 1)
    std::vector<double> square_;  // integral image of its squares
    std::vector<float> products_;  // per cell, per placement column
    std::vector<float> cellSum_;   // per placement column
    std::vector<float> scores_;
};

}  // namespace ostrel
}  // namespace mq
