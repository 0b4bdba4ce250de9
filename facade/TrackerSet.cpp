#include "facade/TrackerSet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/LumoCore.h"
#include "engine/intake/FrameRing.h"
#include "engine/intake/PixelConversion.h"
#include "engine/support/ChannelParallel.h"
#include "engine/support/ConfigFields.h"
#include "engine/support/ThreadTeam.h"
#include "facade/CaptureRefusal.h"
#include "guard/GreyTable.h"
#include "guard/GuardTableAccess.h"
#include "ostrel/MessageDispatch.h"

namespace mq {
namespace ostrel {

namespace {

constexpr int kMinSide = 16;
constexpr int kMaxSide = 128;

/// One object's engine as its guard sees it: an Ostrel whose frame the set has already taken
/// into the shared ring. The set calls acceptFrame on every member, converts the frame once,
/// and then each member's guard calls processFrame, which tracks what acceptFrame prepared.
class MemberEngine final : public Ostrel {
public:
    MemberEngine(const FrameRing& ring, WindowTableShare& windowTables) : core_(false) {
        core_.followRing(ring);
        core_.shareWindowTables(&windowTables);
    }

    bool initOstrel(const OstrelParams& params) override { return core_.initOstrel(params); }
    bool setParam(OstrelParam id, float value) override {
        // The ring and the planes in it are the set's: an object cannot change their layout.
        if (id == OstrelParam::FRAME_BUFFER_SIZE || id == OstrelParam::NUM_CHANNELS) return false;
        return core_.setParam(id, value);
    }
    float getParam(OstrelParam id) override { return core_.getParam(id); }
    void getParams(OstrelParams& params) override { core_.getParams(params); }
    bool executeCommand(OstrelCommand id, float arg1, float arg2, float arg3) override {
        return core_.executeCommand(id, arg1, arg2, arg3);
    }
    bool processFrame(mq::video::Frame&) override {
        if (!accepted_ || !converted_) return false;
        return core_.trackFrame(std::chrono::steady_clock::now());
    }
    void getImage(int type, mq::video::Frame& image) override { core_.getImage(type, image); }
    bool decodeAndExecuteCommand(const uint8_t* data, int size) override {
        return detail::dispatchMessage(*this, data, size);
    }

    bool accept(const mq::video::Frame& frame) {
        accepted_ = core_.acceptFrame(frame);
        converted_ = false;
        return accepted_;
    }
    void setConverted(bool converted) { converted_ = converted; }
    void useScratch(PatternScratch* scratch) { core_.useScratch(scratch); }
    int32_t channels() const { return core_.workingParams().numChannels; }
    // The working record, on the processing thread.
    const OstrelParams& working() const { return core_.workingParams(); }

private:
    LumoCore core_;
    bool accepted_{false};
    bool converted_{false};
};

// The correlation scratch of the objects of a frame, one per thread that may track an object at
// once: each object takes one for its frame and gives it back. Every object writes its scratch
// before reading it within its frame, so which one it gets never changes a result, and objects
// that one thread runs one after another correlate in the same bytes, which stay in the caches
// where scratch of their own would be fetched again for every object.
class ScratchPool {
public:
    // At least `count` scratches, zero-filled for `channels`; processing thread, between frames.
    void reserve(int count, int channels) {
        if (count <= static_cast<int>(scratches_.size())) return;
        std::vector<std::unique_ptr<PatternScratch>> grown;
        for (auto& s : scratches_) grown.push_back(std::move(s));
        while (static_cast<int>(grown.size()) < count) {
            grown.push_back(std::make_unique<PatternScratch>(static_cast<std::size_t>(kImageCapacity), channels));
        }
        scratches_ = std::move(grown);
        taken_ = std::make_unique<std::atomic<bool>[]>(scratches_.size());
    }

    // While alive, `engine` correlates in a scratch no other object holds.
    class Lease {
    public:
        Lease(ScratchPool& pool, MemberEngine& engine) : pool_(pool), engine_(engine) {
            for (std::size_t i = 0; i < pool.scratches_.size(); ++i) {
                if (!pool.taken_[i].exchange(true, std::memory_order_acquire)) {
                    slot_ = i;
                    engine.useScratch(pool.scratches_[i].get());
                    return;
                }
            }
            // reserve gives every thread of the team its own.
            throw std::logic_error("TrackerSet: more objects at once than correlation scratches");
        }
        ~Lease() {
            engine_.useScratch(nullptr);
            pool_.taken_[slot_].store(false, std::memory_order_release);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

    private:
        ScratchPool& pool_;
        MemberEngine& engine_;
        std::size_t slot_{0};
    };

private:
    std::vector<std::unique_ptr<PatternScratch>> scratches_;
    std::unique_ptr<std::atomic<bool>[]> taken_;
};

struct Member {
    Member(ObjectId objectId, const FrameRing& ring, WindowTableShare& windowTables)
        : id(objectId), engine(ring, windowTables), guarded(engine) {}

    ObjectId id;
    MemberEngine engine;
    GuardedTracker guarded;
    // The capture the object was added with, judged after its first accepted frame.
    float captureX{0.0f};
    float captureY{0.0f};
    bool captureJudged{false};
    int boxWidth{0};  // the box as given, and the rectangle it became
    int boxHeight{0};
    int rectWidth{0};
    int rectHeight{0};
    std::string refusal;  // under the set's mutex
    bool removed{false};  // under the set's mutex
};

}  // namespace

struct TrackerSet::State {
    TrackerSetOptions options;
    OstrelParams defaults;

    FrameRing ring;  // before the members, which read it to the end
    // The frame's grey values summed once for every guard that reduces a large part of it;
    // before the members too.
    GreyTable grey;
    // The engines' window tables, one copy a window size; before the members too.
    WindowTableShare windowTables;
    uint32_t frameWidth{0};
    uint32_t frameHeight{0};

    // Guards every field below; the processing thread holds it only to take in additions and
    // removals, and readers hold it while they call a member, so that no member is destroyed under them.
    mutable std::mutex mutex;
    ObjectId nextId{1};
    std::vector<std::unique_ptr<Member>> active;   // processed; changed only by process
    std::vector<std::unique_ptr<Member>> joining;  // added since the last process
    bool removals{false};
    uint32_t knownWidth{0};  // the last processed frame's size, for judging boxes at once
    uint32_t knownHeight{0};

    // Processing thread only.
    std::vector<Member*> processing;
    ScratchPool scratch;

    Member* find(ObjectId id) const {
        for (const auto& m : active)
            if (m->id == id && !m->removed) return m.get();
        for (const auto& m : joining)
            if (m->id == id && !m->removed) return m.get();
        return nullptr;
    }
    std::string missing(ObjectId id) const {
        if (id == 0 || id >= nextId) return "no object " + std::to_string(id) + " in the set: ids start at 1 and are " +
                                           "those add returned";
        return "object " + std::to_string(id) + " was removed from the set";
    }
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& m : active) n += m->removed ? 0 : 1;
        for (const auto& m : joining) n += m->removed ? 0 : 1;
        return n;
    }
    // fn(member) under the lock, or why there is no such object.
    template <typename Fn>
    SetResult with(ObjectId id, Fn&& fn) const {
        const std::lock_guard<std::mutex> lock(mutex);
        Member* const m = find(id);
        if (m == nullptr) return {missing(id)};
        return fn(*m);
    }
    void takeChanges();
    AddResult add(float centreX, float centreY, int width, int height, ObjectBox box, const OstrelParams& params);
};

void TrackerSet::State::takeChanges() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (removals) {
        active.erase(std::remove_if(active.begin(), active.end(), [](const auto& m) { return m->removed; }),
                     active.end());
        joining.erase(std::remove_if(joining.begin(), joining.end(), [](const auto& m) { return m->removed; }),
                      joining.end());
        removals = false;
    }
    if (!joining.empty()) {
        for (auto& m : joining) active.push_back(std::move(m));
        joining.clear();
    }
    processing.clear();
    for (const auto& m : active) processing.push_back(m.get());
}

TrackerSet::TrackerSet(const TrackerSetOptions& options, const OstrelParams& defaults) : state_(new State()) {
    State& s = *state_;
    s.options = options;
    s.options.frameBufferSize = detail::kFrameBufferSize.acceptedOr(options.frameBufferSize);
    s.options.numChannels = detail::kNumChannels.acceptedOr(options.numChannels);
    s.options.maxObjects = std::clamp(options.maxObjects, 1, kMaxObjects);
    s.defaults = defaults;
    s.active.reserve(kMaxObjects);
    s.joining.reserve(kMaxObjects);
    s.processing.reserve(kMaxObjects);
}

TrackerSet::~TrackerSet() = default;

OstrelParams TrackerSet::defaultParams() { return frontEndParams(); }

const TrackerSetOptions& TrackerSet::options() const { return state_->options; }

AddResult TrackerSet::add(const ObjectBox& box) { return add(box, state_->defaults); }

AddResult TrackerSet::add(const ObjectBox& box, const OstrelParams& params) {
    if (box.width <= 0 || box.height <= 0) {
        return {0, "the box " + std::to_string(box.width) + " x " + std::to_string(box.height) + " has no pixels"};
    }
    // The rectangle's corner lands on the box's corner, as the OpenCV bridge places it.
    const int width = std::max(box.width, kMinSide);
    const int height = std::max(box.height, kMinSide);
    const long left = std::lround(box.x + box.width / 2.0 - width / 2.0);
    const long top = std::lround(box.y + box.height / 2.0 - height / 2.0);
    return state_->add(static_cast<float>(left + width / 2), static_cast<float>(top + height / 2), width, height, box,
                       params);
}

AddResult TrackerSet::addAt(float centreX, float centreY, int width, int height) {
    return addAt(centreX, centreY, width, height, state_->defaults);
}

AddResult TrackerSet::addAt(float centreX, float centreY, int width, int height, const OstrelParams& params) {
    if (width <= 0 || height <= 0) {
        return {0, "the rectangle " + std::to_string(width) + " x " + std::to_string(height) + " has no pixels"};
    }
    const ObjectBox box{static_cast<int>(std::lround(centreX - width / 2.0)),
                        static_cast<int>(std::lround(centreY - height / 2.0)), width, height};
    return state_->add(centreX, centreY, std::max(width, kMinSide), std::max(height, kMinSide), box, params);
}

AddResult TrackerSet::State::add(float centreX, float centreY, int width, int height, ObjectBox box,
                                 const OstrelParams& params) {
    if (width > kMaxSide || height > kMaxSide) {
        return {0, "the box " + std::to_string(box.width) + " x " + std::to_string(box.height) +
                       " is larger than 128 x 128, the largest rectangle the tracker holds: scale the frames down " +
                       "so that the object fits (as bridge/BoxScale.h does)"};
    }
    if (!std::isfinite(centreX) || !std::isfinite(centreY) || centreX < 0.0f || centreY < 0.0f) {
        return {0, "the centre (" + std::to_string(centreX) + ", " + std::to_string(centreY) +
                       ") is not a point of a frame"};
    }
    OstrelParams configuration = params;
    configuration.rectWidth = width;
    configuration.rectHeight = height;
    configuration.frameBufferSize = options.frameBufferSize;
    configuration.numChannels = options.numChannels;
    const auto full = [&] {
        return AddResult{0, "the set already holds " + std::to_string(options.maxObjects) +
                                " objects, the most it allows: remove one first"};
    };
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (count() >= static_cast<std::size_t>(options.maxObjects)) return full();
        if (knownWidth > 0) {
            OstrelParams met = configuration;
            met.frameWidth = static_cast<int32_t>(knownWidth);
            met.frameHeight = static_cast<int32_t>(knownHeight);
            std::string reason = captureRefusalReason(met, centreX, centreY);
            if (!reason.empty()) return {0, std::move(reason)};
        }
    }
    // The engine's buffers are made outside the lock, so that adding never holds up a frame.
    auto member = std::make_unique<Member>(0, ring, windowTables);
    GuardTableAccess::use(member->guarded, &grey);
    member->guarded.initOstrel(configuration);
    member->guarded.executeCommand(OstrelCommand::CAPTURE, centreX, centreY);
    member->captureX = centreX;
    member->captureY = centreY;
    member->boxWidth = box.width;
    member->boxHeight = box.height;
    member->rectWidth = width;
    member->rectHeight = height;
    const std::lock_guard<std::mutex> lock(mutex);
    if (count() >= static_cast<std::size_t>(options.maxObjects)) return full();
    member->id = nextId++;
    const ObjectId id = member->id;
    joining.push_back(std::move(member));
    return {id, {}};
}

SetResult TrackerSet::remove(ObjectId id) {
    State& s = *state_;
    const std::lock_guard<std::mutex> lock(s.mutex);
    Member* m = s.find(id);
    if (m == nullptr) return {s.missing(id)};
    m->removed = true;
    s.removals = true;
    return {};
}

std::vector<ObjectId> TrackerSet::ids() const {
    const State& s = *state_;
    const std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<ObjectId> out;
    for (const auto& m : s.active)
        if (!m->removed) out.push_back(m->id);
    for (const auto& m : s.joining)
        if (!m->removed) out.push_back(m->id);
    return out;
}

bool TrackerSet::contains(ObjectId id) const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->find(id) != nullptr;
}

std::size_t TrackerSet::size() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->count();
}

SetResult TrackerSet::params(ObjectId id, OstrelParams& record) const {
    return state_->with(id, [&](Member& m) -> SetResult {
        m.guarded.getParams(record);
        return {};
    });
}

SetResult TrackerSet::box(ObjectId id, ObjectBox& box) const {
    return state_->with(id, [&](Member& m) -> SetResult {
        OstrelParams state;
        m.guarded.getParams(state);
        if (static_cast<OstrelMode>(state.mode) == OstrelMode::FREE) return {"object " + std::to_string(id) + " has no track"};
        // A rectangle that changed size changes the box in proportion, as in the OpenCV bridge.
        const double width = static_cast<double>(m.boxWidth) * state.rectWidth / m.rectWidth;
        const double height = static_cast<double>(m.boxHeight) * state.rectHeight / m.rectHeight;
        const double centreX = state.rectX - state.rectWidth / 2 + state.rectWidth / 2.0;
        const double centreY = state.rectY - state.rectHeight / 2 + state.rectHeight / 2.0;
        box = {static_cast<int>(std::lround(centreX - width / 2.0)), static_cast<int>(std::lround(centreY - height / 2.0)),
               static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
        return {};
    });
}

SetResult TrackerSet::guardReport(ObjectId id, GuardReport& report) const {
    return state_->with(id, [&](Member& m) -> SetResult {
        report = m.guarded.guardReport();
        return {};
    });
}

SetResult TrackerSet::refusal(ObjectId id, std::string& reason) const {
    return state_->with(id, [&](Member& m) -> SetResult {
        reason = m.refusal;
        return {};
    });
}

SetResult TrackerSet::setGuardSettings(ObjectId id, const GuardSettings& settings) {
    return state_->with(id, [&](Member& m) -> SetResult {
        m.guarded.setGuardSettings(settings);
        return {};
    });
}

SetResult TrackerSet::guardSettings(ObjectId id, GuardSettings& settings) const {
    return state_->with(id, [&](Member& m) -> SetResult {
        settings = m.guarded.guardSettings();
        return {};
    });
}

namespace {

std::string ownedBySet(OstrelParam param) {
    if (param != OstrelParam::FRAME_BUFFER_SIZE && param != OstrelParam::NUM_CHANNELS) return {};
    return std::string(param == OstrelParam::FRAME_BUFFER_SIZE ? "FRAME_BUFFER_SIZE" : "NUM_CHANNELS") +
           " belongs to the set (TrackerSetOptions), whose objects share one stored frame";
}

}  // namespace

SetResult TrackerSet::setParam(ObjectId id, OstrelParam param, float value) {
    std::string owned = ownedBySet(param);
    if (!owned.empty()) return {std::move(owned)};
    return state_->with(id, [&](Member& m) -> SetResult {
        if (!m.guarded.setParam(param, value)) return {"unknown parameter " + std::to_string(static_cast<int32_t>(param))};
        return {};
    });
}

SetResult TrackerSet::executeCommand(ObjectId id, OstrelCommand command, float arg1, float arg2, float arg3) {
    return state_->with(id, [&](Member& m) -> SetResult {
        if (!m.guarded.executeCommand(command, arg1, arg2, arg3)) {
            return {"unknown command " + std::to_string(static_cast<int32_t>(command))};
        }
        return {};
    });
}

SetResult TrackerSet::decodeAndExecuteCommand(ObjectId id, const uint8_t* data, int size) {
    OstrelParam param{};
    OstrelCommand command{};
    float value1 = 0.0f;
    float value2 = 0.0f;
    float value3 = 0.0f;
    const int kind = Ostrel::decodeCommand(data, size, param, command, value1, value2, value3);
    if (kind < 0) return {"the message is neither an 11-byte parameter change nor a 19-byte command"};
    if (kind == 1) {
        std::string owned = ownedBySet(param);
        if (!owned.empty()) return {std::move(owned)};
    }
    return state_->with(id, [&](Member& m) -> SetResult {
        if (!m.guarded.decodeAndExecuteCommand(data, size)) return {"the object refuses the message's identifier"};
        return {};
    });
}

SetResult TrackerSet::getImage(ObjectId id, int type, mq::video::Frame& image) {
    return state_->with(id, [&](Member& m) -> SetResult {
        m.guarded.getImage(type, image);
        return {};
    });
}

bool TrackerSet::process(mq::video::Frame& frame) {
    State& s = *state_;
    s.takeChanges();
    s.grey.nextFrame();
    std::vector<Member*>& members = s.processing;
    // The objects spread over the team lent to the calling thread, or else the process's; a
    // single object keeps the team for the tiles of its own transforms.
    ThreadTeam* team = nullptr;
    if (s.options.multipleThreads && members.size() > 1) {
        team = ThreadTeam::lent() != nullptr ? ThreadTeam::lent() : &ThreadTeam::shared();
    }
    s.scratch.reserve(team != nullptr ? std::min(team->size(), static_cast<int>(members.size())) : 1,
                      s.options.numChannels);
    const auto eachMember = [&](auto&& fn) {
        forEachTask(team, static_cast<int>(members.size()), [&](int k) {
            Member& m = *members[static_cast<std::size_t>(k)];
            const ScratchPool::Lease lease(s.scratch, m.engine);
            fn(m);
        });
    };

    if (LumoCore::unusableFrame(frame)) {
        // Each engine resets itself, and each guard sees the rejection, as they would alone.
        for (Member* m : members) m->engine.accept(frame);
        eachMember([&](Member& m) { m.guarded.processFrame(frame); });
        return false;
    }

    const bool sizeChanged = frame.width != s.frameWidth || frame.height != s.frameHeight;
    s.frameWidth = frame.width;
    s.frameHeight = frame.height;
    s.ring.advance(s.ring.newest(), sizeChanged, s.options.frameBufferSize,
                   static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    if (!members.empty()) s.grey.reserve(frame.width, frame.height);
    int channels = 1;
    for (Member* m : members) {
        m->engine.accept(frame);
        channels = std::max(channels, m->engine.channels());
    }
    const int32_t slot = s.ring.newest();
    uint8_t* const planes[kChannels] = {s.ring.plane(0, slot), s.ring.plane(1, slot), s.ring.plane(2, slot)};
    bool converted = false;
    {
        const ThreadTeam::Lend lend(frameTeam(s.options.multipleThreads));
        converted = convertToPlanes(frame, planes, channels);
    }
    for (Member* m : members) m->engine.setConverted(converted);
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.knownWidth = frame.width;
        s.knownHeight = frame.height;
    }
    eachMember([&](Member& m) { m.guarded.processFrame(frame); });
    if (!converted) return false;

    for (Member* m : members) {
        if (m->captureJudged) continue;
        m->captureJudged = true;
        OstrelParams met = m->engine.working();
        std::string reason;
        if (static_cast<OstrelMode>(met.mode) == OstrelMode::FREE) {
            reason = captureRefusalReason(met, m->captureX, m->captureY);
        }
        if (!reason.empty()) {
            const std::lock_guard<std::mutex> lock(s.mutex);
            m->refusal = std::move(reason);
        }
    }
    return true;
}

}  // namespace ostrel
}  // namespace mq
