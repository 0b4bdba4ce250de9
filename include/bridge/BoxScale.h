#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace mq {
namespace bridge {

/// The sides of a tracking rectangle the tracker accepts, in pixels of the frames it is given.
constexpr int kMinTrackedSide = 16;
constexpr int kMaxTrackedSide = 128;
/// Pixels the tracker keeps free between its rectangle and every frame edge.
constexpr int kTrackedEdgeMargin = 2;
/// The widest and tallest a frame is scaled up to for a small box: this bounds the memory and the
/// resizing a tiny box in a large frame costs; what scaling cannot add is widened (fitBox).
constexpr int kMaxUpscaledSide = 2048;

/// Tracks a box of any size on frames resized by one factor, so that the box fits the tracker's
/// rectangle, and maps every result back to the input frame. Points are pixel positions (pixel i
/// spans i to i + 1, so its centre i + 0.5 scales linearly); rectangles scale by their edges.
/// Each axis uses the exact ratio of the whole-pixel sizes, so a round trip returns the input.
class BoxScale {
public:
    /// Factor 1: frames pass unchanged and coordinates map to themselves.
    BoxScale() = default;
    /// Frames of size `input` are resized by `factor` (> 0), each side rounded to whole pixels.
    BoxScale(cv::Size input, double factor);

    /// The largest factor, at most 1, that brings the longer side of `box` to `maxSide` or less.
    static double factorFor(cv::Size2d box, int maxSide = kMaxTrackedSide);
    /// The factor `box` (input pixels) is tracked at on frames of `frame`, the rule the bridge and
    /// orvalis_track share: factorFor's below 1 for a box above 128; 1 when the box's part inside
    /// the frame's margin is 16 or more a side (or fitBox refuses the box); else the smallest
    /// factor that brings that part to 16 a side, limited so that no side of the box exceeds 128
    /// and no side of the frame kMaxUpscaledSide (1 when the frame already has one that large).
    static double fitFactor(const cv::Rect2d& box, cv::Size frame);

    double factor() const { return factor_; }
    cv::Size inputSize() const { return input_; }
    cv::Size trackedSize() const { return tracked_; }

    cv::Point2d toTracked(cv::Point2d input) const;
    cv::Point2d toInput(cv::Point2d tracked) const;
    cv::Size2d toTracked(cv::Size2d input) const { return {input.width * sx_, input.height * sy_}; }
    cv::Size2d toInput(cv::Size2d tracked) const { return {tracked.width / sx_, tracked.height / sy_}; }
    cv::Rect2d toTracked(const cv::Rect2d& input) const;
    cv::Rect2d toInput(const cv::Rect2d& tracked) const;

    /// `input` resized to trackedSize() into a buffer kept between calls, so that frames of one
    /// size allocate nothing after the first; `input` itself when the sizes are equal. An input
    /// of another size sets a new input size first, and the mappings follow it.
    const cv::Mat& resize(const cv::Mat& input);

private:
    void setInputSize(cv::Size input);

    double factor_{1.0};
    cv::Size input_;
    cv::Size tracked_;
    double sx_{1.0};
    double sy_{1.0};
    cv::Mat buffer_;
};

/// How a caller's box is tracked, the rule the bridge and orvalis_track share. The tracker's
/// rectangle is the box scaled to the tracked frame, cut to what lies at least 2 pixels inside
/// its edges (an object entering the frame), and a side still below 16 (at a factor short of
/// what BoxScale::fitFactor needs) widened to 16 around the box's centre (then moved inside).
/// Results are reported as the caller's box: its size in proportion to the rectangle's, its
/// centre at the same offset from the rectangle's centre as at capture.
struct BoxFit {
    cv::Rect rect;        ///< the tracker's rectangle at capture, in tracked pixels
    cv::Size2d box;       ///< the caller's box size, in input pixels
    cv::Point2d offset;   ///< the box's centre less the rectangle's centre, in input pixels

    /// The centre that puts the tracker's rectangle (from centre less half the side) on `rect`.
    cv::Point2f capturePoint() const {
        return {static_cast<float>(rect.x + rect.width / 2), static_cast<float>(rect.y + rect.height / 2)};
    }
    /// The caller's box, in input pixels, for a tracker rectangle centred at (`centreX`,
    /// `centreY`) of `size`, as the tracker's record gives it (tracked pixels).
    cv::Rect2d report(const BoxScale& scale, int centreX, int centreY, cv::Size size) const;
};

/// The fit of `box` (input pixels) on frames mapped by `scale`; false with `why` when nothing of
/// the box lies inside the frame's margin, a scaled side exceeds 128 or the frame is too small.
bool fitBox(const BoxScale& scale, const cv::Rect2d& box, BoxFit& fit, std::string& why);

}  // namespace bridge
}  // namespace mq
