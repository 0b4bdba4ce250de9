#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "guard/GuardedTracker.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

namespace mq {
namespace ostrel {

/// An object's stable identifier in a TrackerSet: 1 for the first object added, never reused.
using ObjectId = uint32_t;

/// A top-left box in frame pixels, as OpenCV's cv::Rect.
struct ObjectBox {
    int x{0};
    int y{0};
    int width{0};
    int height{0};
};

/// The outcome of a TrackerSet call: empty `error` on success, otherwise what was wrong and
/// what is allowed; nothing was changed then.
struct SetResult {
    std::string error;
    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }
};

/// The outcome of TrackerSet::add: the new object's id, or 0 and why it was not added.
struct AddResult {
    ObjectId id{0};
    std::string error;
    bool ok() const { return id != 0; }
    explicit operator bool() const { return ok(); }
};

/// Settings of the whole set, fixed at construction.
struct TrackerSetOptions {
    /// Frames the shared ring holds (every object's FRAME_BUFFER_SIZE), 2 to 1024.
    int32_t frameBufferSize{kDefaultFrameBufferSize};
    /// Channels every object tracks (NUM_CHANNELS), 1 to 3; a "GRAY" frame makes it 1.
    int32_t numChannels{3};
    /// Spread the objects of a frame over a thread team (the one lent to the calling thread, or
    /// else the process's); off, one after another on the calling thread. Results do not depend
    /// on it. An object's own MULTIPLE_THREADS splits its transforms only while it runs alone.
    bool multipleThreads{true};
    /// The most objects the set holds, 1 to TrackerSet::kMaxObjects.
    int maxObjects{64};
};

/// Several objects tracked in one video stream. Each object has a correlation tracker of its own
/// behind its own drift guard (GuardedTracker), its own parameters and record; the frame is
/// converted once into one ring that all objects read. Every object's records and guard reports
/// are bit for bit those of a GuardedTracker around an Orvalis given the same parameters and
/// commands and the same frames from the frame it was added on, whatever the number of objects
/// and threads (except processingTimeMks, which is the object's own share of the frame, and a
/// capture into a ring slot older than the object, which sees the set's older frame where a
/// tracker of its own sees zeros).
///
/// Threads: process and getImage belong to one processing thread. All other calls may be made
/// from any thread at any time while the set exists; additions, removals, parameter changes and
/// commands take effect with the next process (an object added during a process call joins the
/// next frame). A warm set allocates nothing per frame.
class TrackerSet {
public:
    /// The most objects any set holds (TrackerSetOptions::maxObjects), those added but not yet
    /// processed included: each costs about 10 MB (its engine's buffers and its guard's).
    static constexpr int kMaxObjects = 64;

    explicit TrackerSet(const TrackerSetOptions& options = TrackerSetOptions(),
                        const OstrelParams& defaults = defaultParams());
    ~TrackerSet();
    TrackerSet(const TrackerSet&) = delete;
    TrackerSet& operator=(const TrackerSet&) = delete;

    /// frontEndParams(), as the OpenCV bridge's: a ring of 2 frames, 256 lost frames.
    static OstrelParams defaultParams();

    /// Adds an object and captures it in the next processed frame: the box's sides become the
    /// rectangle's (sides below 16 are tracked as 16; above 128, the largest rectangle, are
    /// refused). `params` (the set's defaults when not given) configures its tracker; its ring
    /// length and channel count are the set's. Refused, with the reason, for an empty or too
    /// large box, a box whose rectangle does not keep 2 pixels inside the last processed
    /// frame, and a full set. A box judged before any frame that then does not fit is reported
    /// by refusal().
    AddResult add(const ObjectBox& box);
    AddResult add(const ObjectBox& box, const OstrelParams& params);
    /// The same, by the rectangle's centre and its size (as the CAPTURE command takes them).
    AddResult addAt(float centreX, float centreY, int width, int height);
    AddResult addAt(float centreX, float centreY, int width, int height, const OstrelParams& params);
    /// Removes an object; its id is not used again.
    SetResult remove(ObjectId id);

    /// The objects, in the order they were added.
    std::vector<ObjectId> ids() const;
    bool contains(ObjectId id) const;
    std::size_t size() const;

    /// The object's published record (as GuardedTracker::getParams gives it).
    SetResult params(ObjectId id, OstrelParams& record) const;
    /// The object's box in frame pixels, from its record (its size follows the rectangle's); set
    /// only while the object has a track (not FREE).
    SetResult box(ObjectId id, ObjectBox& box) const;
    /// The guard's report of the object on the last frame.
    SetResult guardReport(ObjectId id, GuardReport& report) const;
    /// Why the object's capture did not start a track (empty when it did, or before its frame).
    SetResult refusal(ObjectId id, std::string& reason) const;
    SetResult setGuardSettings(ObjectId id, const GuardSettings& settings);
    SetResult guardSettings(ObjectId id, GuardSettings& settings) const;
    /// Queues a parameter change of one object; FRAME_BUFFER_SIZE and NUM_CHANNELS belong to the
    /// set and are refused.
    SetResult setParam(ObjectId id, OstrelParam param, float value);
    SetResult executeCommand(ObjectId id, OstrelCommand command, float arg1 = -1.0f, float arg2 = -1.0f,
                             float arg3 = -1.0f);
    /// A parameter-change or command message, as Ostrel::decodeAndExecuteCommand takes it, for one object.
    SetResult decodeAndExecuteCommand(ObjectId id, const uint8_t* data, int size);

    /// Tracks every object on one frame: converts it once into the shared ring, then runs each
    /// object's tracker and guard. False when the frame is rejected (as Ostrel::processFrame).
    bool process(mq::video::Frame& frame);
    /// Renders the object's image `type` as Ostrel::getImage does; processing thread.
    SetResult getImage(ObjectId id, int type, mq::video::Frame& image);

    const TrackerSetOptions& options() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ostrel
}  // namespace mq
