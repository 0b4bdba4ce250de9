/*
 * Puts several trackers behind one start and update interface, so that an evaluation can run them
 * all with the same loop. Each adapter builds a new tracker in start, which lets no state pass
 * from one track to the next, and converts boxes and frames to what its tracker takes. update
 * returns whether the object was found; the adapters differ in what they do with the box on a
 * loss. comparedTrackers lists the named factories that create the adapters.
 */
#include "compare/ComparedTrackers.h"

#include <algorithm>

#include <opencv2/tracking.hpp>
#include <opencv2/tracking/tracking_legacy.hpp>

#include "bridge/CvTracker.h"
#include "facade/Orvalis.h"
#include "guard/GuardedTracker.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace mq {
namespace compare {

namespace {

using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelMode;
using mq::ostrel::OstrelParams;

// Drives the tracker directly, without the bridge's scaling: the frames stay at full size and the
// box must be cut to a rectangle the tracker accepts.
class OrvalisTracker : public ComparedTracker {
public:
    OrvalisTracker(int numChannels, bool multipleThreads, bool guarded)
        : numChannels_(numChannels), multipleThreads_(multipleThreads), guarded_(guarded) {}

    void start(const cv::Mat& frame, const cv::Rect2d& box) override {
        if (guarded_)
            tracker_ = std::make_unique<mq::ostrel::GuardedTracker>();
        else
            tracker_ = std::make_unique<mq::ostrel::Orvalis>();
        OstrelParams params;
        tracker_->getParams(params);
        // The side is truncated and then clamped, so 45.9 becomes 45, 10 becomes 16 and 200
        // becomes 128. A large object is therefore followed by a rectangle around its centre that
        // covers only part of it.
        params.rectWidth = std::clamp(static_cast<int>(box.width), 16, 128);
        params.rectHeight = std::clamp(static_cast<int>(box.height), 16, 128);
        params.numChannels = numChannels_;
        params.multipleThreads = multipleThreads_;
        // Coasting on the velocity while lost is what lets a track survive a hidden object.
        params.lostModeOption = 1;
        tracker_->initOstrel(params);
        // CAPTURE takes the centre of the box, not its top-left corner, and must follow
        // initOstrel, which sets up the rectangle size. The start frame is processed last, so that
        // the capture is requested before its pixels arrive.
        tracker_->executeCommand(OstrelCommand::CAPTURE, static_cast<float>(box.x + box.width / 2),
                                 static_cast<float>(box.y + box.height / 2), -1.0f);
        process(frame);
    }

    bool update(const cv::Mat& frame, cv::Rect2d& box) override {
        process(frame);
        OstrelParams params;
        tracker_->getParams(params);
        // The record holds a centre, and the halves are integer divisions: rectX 100 with width 33
        // gives a left edge of 84. The box is written whatever the mode, so a lost track still
        // reports where its rectangle is.
        box = cv::Rect2d(params.rectX - params.rectWidth / 2, params.rectY - params.rectHeight / 2, params.rectWidth,
                         params.rectHeight);
        return params.mode == static_cast<uint32_t>(OstrelMode::TRACKING);
    }

private:
    /// The frame borrows the preloaded image's pixels, as an application's frames would.
    void process(const cv::Mat& image) {
        mq::video::Frame frame;
        frame.width = static_cast<uint32_t>(image.cols);
        frame.height = static_cast<uint32_t>(image.rows);
        frame.fourcc = mq::video::Fourcc::BGR3;
        // The size counts pixels without row padding, 640 x 480 x 3 = 921600 bytes, so the image
        // has to be continuous 8-bit BGR.
        frame.size = static_cast<uint32_t>(image.total() * image.elemSize());
        frame.data = image.data;
        // The pixels belong to the cv::Mat, which must outlive the processFrame call.
        frame.ownsData = false;
        tracker_->processFrame(frame);
    }

    int numChannels_;
    bool multipleThreads_;
    bool guarded_;
    std::unique_ptr<mq::ostrel::Ostrel> tracker_;
};

/// The bridge with its defaults, those of orvalis_track: what an application gets.
class BridgeTracker : public ComparedTracker {
public:
    void start(const cv::Mat& frame, const cv::Rect2d& box) override {
        tracker_ = std::make_unique<mq::ostrel::CvTracker>();
        // The conversion to cv::Rect rounds each number to an integer. A refused init is not
        // reported here; it shows later as update returning false.
        tracker_->init(frame, cv::Rect(box));
    }

    bool update(const cv::Mat& frame, cv::Rect2d& box) override {
        // Seeded with the caller's box, because the bridge leaves its argument alone when it has
        // no track; the box then survives, rounded to integers.
        cv::Rect found(box);
        const bool tracking = tracker_->update(frame, found);
        box = found;
        return tracking;
    }

private:
    std::unique_ptr<mq::ostrel::CvTracker> tracker_;
};

/// KCF and CSRT: the current OpenCV interface, with integer boxes.
class OpenCvTracker : public ComparedTracker {
public:
    explicit OpenCvTracker(std::function<cv::Ptr<cv::Tracker>()> create) : create_(std::move(create)) {}

    void start(const cv::Mat& frame, const cv::Rect2d& box) override {
        tracker_ = create_();
        tracker_->init(frame, cv::Rect(box));
    }

    bool update(const cv::Mat& frame, cv::Rect2d& box) override {
        cv::Rect found;
        // The local box is copied out only on success, so on a loss the caller keeps the last box
        // reported as found.
        if (!tracker_->update(frame, found)) return false;
        box = found;
        return true;
    }

private:
    std::function<cv::Ptr<cv::Tracker>()> create_;
    cv::Ptr<cv::Tracker> tracker_;
};

/// MOSSE exists only in the legacy interface.
class MosseTracker : public ComparedTracker {
public:
    void start(const cv::Mat& frame, const cv::Rect2d& box) override {
        tracker_ = cv::legacy::TrackerMOSSE::create();
        tracker_->init(frame, box);
    }

    bool update(const cv::Mat& frame, cv::Rect2d& box) override {
        // MOSSE works on a copy, so whatever it writes on a failed update does not reach the
        // caller.
        cv::Rect2d found = box;
        if (!tracker_->update(frame, found)) return false;
        box = found;
        return true;
    }

private:
    cv::Ptr<cv::legacy::TrackerMOSSE> tracker_;
};

}  // namespace

// The names label the rows and legends of the report and group its runs, so they must be unique.
// The ten entries use up the ten line colours of the plots; an eleventh would share the first
// one's colour.
std::vector<TrackerKind> comparedTrackers() {
    return {
        {"Orvalis, 3 channels", [] { return std::make_unique<OrvalisTracker>(3, false, false); }},
        {"Orvalis, 1 channel", [] { return std::make_unique<OrvalisTracker>(1, false, false); }},
        {"Orvalis, 3 channels, threads", [] { return std::make_unique<OrvalisTracker>(3, true, false); }},
        {"Orvalis, 1 channel, threads", [] { return std::make_unique<OrvalisTracker>(1, true, false); }},
        {"Orvalis + guard, 3 channels", [] { return std::make_unique<OrvalisTracker>(3, false, true); }},
        {"Orvalis + guard, 1 channel", [] { return std::make_unique<OrvalisTracker>(1, false, true); }},
        {"Orvalis CvTracker (defaults)", [] { return std::make_unique<BridgeTracker>(); }},
        {"OpenCV KCF",
         [] { return std::make_unique<OpenCvTracker>([] { return cv::Ptr<cv::Tracker>(cv::TrackerKCF::create()); }); }},
        {"OpenCV CSRT",
         [] { return std::make_unique<OpenCvTracker>([] { return cv::Ptr<cv::Tracker>(cv::TrackerCSRT::create()); }); }},
        {"OpenCV MOSSE (legacy)", [] { return std::make_unique<MosseTracker>(); }},
    };
}

}  // namespace compare
}  // namespace mq
