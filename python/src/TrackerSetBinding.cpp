/*
 * Exposes a set of tracked objects to Python as orvalis.TrackerSet, turning Python arguments into
 * the set's own types and its refusals into KeyError or ValueError. Boxes, parameters and frames
 * are read while the GIL is held, and raiseFor turns the SetResult of a per-object call into an
 * exception. Adding, processing and fetching images go through BoundTrackerSet, which releases the
 * GIL around the set's work, while the remaining methods are lambdas that call the set with the
 * GIL held. Processing and image fetching share one mutex, taken only once the GIL is released.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Bindings.h"
#include "ByteView.h"
#include "Identifiers.h"
#include "ImageView.h"
#include "ParamsChecks.h"
#include "facade/TrackerSet.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::AddResult;
using mq::ostrel::GuardReport;
using mq::ostrel::GuardSettings;
using mq::ostrel::ObjectBox;
using mq::ostrel::ObjectId;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::ostrel::SetResult;
using mq::ostrel::TrackerSet;
using mq::ostrel::TrackerSetOptions;
using mq::video::Fourcc;
using mq::video::Frame;

namespace {

// A refused call: KeyError for an object the set does not hold, ValueError for anything else.
void raiseFor(const SetResult& result, ObjectId id, const TrackerSet& set) {
    if (result.ok()) return;
    // Asked after the refusal, so an object that another thread removed in the meantime also gives
    // KeyError. A successful remove has already returned above and never reaches this test.
    if (!set.contains(id)) throw py::key_error(result.error);
    throw py::value_error(result.error);
}

// Reads four numbers one by one and rounds them to whole pixels; whatever does not fit ends in the
// same ValueError, which shows the repr of the argument. It touches Python objects throughout, so
// the caller must hold the GIL.
ObjectBox boxArgument(const py::handle& box) {
    const auto refuse = [&] {
        return py::value_error("box: expected (x, y, width, height) with a positive width and height, got " +
                               std::string(py::repr(box)));
    };
    // A str is a sequence too, so without its own test "1234" would pass the length check and fail
    // only at its first item.
    if (!py::isinstance<py::sequence>(box) || py::isinstance<py::str>(box) || py::len(box) != 4) throw refuse();
    int values[4];
    for (int i = 0; i < 4; ++i) {
        const py::object item = py::reinterpret_borrow<py::sequence>(box)[i];
        double value = 0.0;
        try {
            value = item.cast<double>();
        } catch (const py::cast_error&) {
            throw refuse();
        }
        // The bound keeps the rounded value inside a 32-bit int, whose largest value is about
        // 2.147e9. NaN and infinity are refused here because lround has no defined result for
        // them.
        if (!std::isfinite(value) || std::fabs(value) > 1e9) throw refuse();
        // Rounds to nearest with halves away from zero: 10.5 becomes 11 and -0.5 becomes -1.
        values[i] = static_cast<int>(std::lround(value));
    }
    // Tested after rounding, so that a width of 0.4, positive as given but 0 in pixels, is
    // refused, while 0.5 becomes 1 and passes.
    if (values[2] <= 0 || values[3] <= 0) throw refuse();
    return {values[0], values[1], values[2], values[3]};
}

/// The set behind orvalis.TrackerSet. process and image release the GIL and take turns, as the
/// set allows them on one thread at a time; the other calls are the set's own, from any thread.
class BoundTrackerSet {
public:
    BoundTrackerSet(const TrackerSetOptions& options, const OstrelParams& configuration)
        : set(options, configuration), defaults(configuration) {}

    // Converts both arguments before the GIL is released, since boxArgument and paramsOr work on
    // Python objects.
    ObjectId add(const py::handle& box, const py::object& params) {
        const ObjectBox b = boxArgument(box);
        const OstrelParams configuration = paramsOr(params);
        AddResult added;
        {
            // Lets other Python threads run while the set works. The block ends before the result
            // is examined, so the GIL is held again when the error is raised.
            py::gil_scoped_release unlocked;
            added = set.add(b, configuration);
        }
        if (!added) throw py::value_error(added.error);
        return added.id;
    }

    // Takes the centre and size as plain numbers, so boxArgument is not involved and the set alone
    // judges the rectangle. The parameters and the GIL are handled as in add.
    ObjectId addAt(float x, float y, int width, int height, const py::object& params) {
        const OstrelParams configuration = paramsOr(params);
        AddResult added;
        {
            py::gil_scoped_release unlocked;
            added = set.addAt(x, y, width, height, configuration);
        }
        if (!added) throw py::value_error(added.error);
        return added.id;
    }

    bool process(const py::handle& image, const py::handle& fourcc) {
        Frame view;
        StridedPixels copyFrom;
        // Needs the GIL, as it reads the numpy array and the fourcc. It fills view and, when the
        // pixels have to be gathered into one block first, copyFrom as well.
        viewImage(image, fourccArgument(fourcc), view, copyFrom);
        py::gil_scoped_release unlocked;
        // Taken after the GIL is released and, as locals are destroyed in reverse order, given up
        // before the GIL is taken back. In the opposite order a thread holding the mutex could
        // wait for the GIL while the GIL's holder waits for the mutex, and both would hang.
        const std::lock_guard<std::mutex> lock(processing);
        // A null origin means the view is used as it stands and nothing is copied. The copy is
        // made under the lock because the buffer is shared by every process call on this set.
        if (copyFrom.origin) {
            // Grows to the largest frame seen and is then reused: one pass over the frame's bytes.
            if (copied.size() < view.size) copied.resize(view.size);
            copyPixels(copyFrom, copied.data());
            // Must follow the resize, which may move the buffer and leave an earlier pointer
            // dangling.
            view.data = copied.data();
        }
        return set.process(view);
    }

    // Fetches the picture under the processing lock, then builds the numpy array with the GIL
    // held. The array has its own memory, so Python may keep or change it freely.
    py::array_t<uint8_t> image(ObjectId id, int type) {
        Frame frame;
        SetResult result;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(processing);
            result = set.getImage(id, type, frame);
        }
        // Comes before the frame's size is used, so a refused call raises instead of returning an
        // array made from an unfilled Frame.
        raiseFor(result, id, set);
        py::array_t<uint8_t> out({static_cast<py::ssize_t>(frame.height), static_cast<py::ssize_t>(frame.width)});
        // Widened before multiplying, so that the product is computed in size_t.
        const std::size_t pixels = static_cast<std::size_t>(frame.width) * frame.height;
        // Copies no more than the frame holds and no more than the array can take. For a 4 x 3
        // picture there are 12 pixels: a size of 10 copies 10 bytes and leaves 2 to clear, a size
        // of 18 copies 12, and null data copies none.
        const std::size_t filled = frame.data ? std::min<std::size_t>(frame.size, pixels) : 0;
        if (filled > 0) std::memcpy(out.mutable_data(), frame.data, filled);
        // A new numpy array is not initialised, so whatever the copy did not reach would show
        // leftover memory.
        if (pixels > filled) std::memset(out.mutable_data() + filled, 0, pixels - filled);
        return out;
    }

    // Picks the configuration for a new object: a given Params replaces the defaults as a whole,
    // with no merging field by field. The check runs on either choice, before the set sees it.
    // Needs the GIL for the cast.
    OstrelParams paramsOr(const py::object& params) const {
        OstrelParams configuration = defaults;
        if (!params.is_none()) configuration = params.cast<OstrelParams>();
        checkConfiguration(configuration, "TrackerSet.add");
        return configuration;
    }

    // Public because the lambdas in bindTrackerSet call it directly; process and getImage are
    // reached only through the members above, which hold the mutex.
    TrackerSet set;
    OstrelParams defaults;

private:
    // Serialises set.process and set.getImage, and guards the copy buffer below.
    std::mutex processing;
    std::vector<uint8_t> copied;
};

}  // namespace

// Registers GuardReport and TrackerSet in the module. Types used as default arguments or returned
// to Python, such as Fourcc, need their own registration elsewhere in the module.
void bindTrackerSet(py::module_& m) {
    py::class_<GuardReport>(m, "GuardReport", "The drift guard's report of one object on the last frame.")
        .def_readonly("confidence", &GuardReport::confidence,
                      "0..1: 1 the object's usual likeness to its model, 0 the background's, 0.5 the boundary.")
        .def_readonly("reason", &GuardReport::reason, "The GuardReason of the last frame.")
        .def_readonly("frames_lost", &GuardReport::framesLost,
                      "Consecutive frames the guard has judged the object lost or hidden.")
        .def("__repr__", [](const GuardReport& r) {
            // std::to_string writes six decimals, so a confidence of 0.5 reads 0.500000.
            return "GuardReport(confidence=" + std::to_string(r.confidence) +
                   ", reason=" + std::string(py::str(py::cast(r.reason))) +
                   ", frames_lost=" + std::to_string(r.framesLost) + ")";
        });

    py::class_<BoundTrackerSet> trackerSet(
        m, "TrackerSet",
        "Several objects tracked in one stream:\n\n"
        "    objects = orvalis.TrackerSet()\n"
        "    a = objects.add((x, y, w, h))\n"
        "    b = objects.add((x2, y2, w2, h2))\n"
        "    objects.process(frame)            # every object on one frame\n"
        "    objects.box(a), objects.params(b), objects.report(a)\n\n"
        "Each object has a tracker of its own behind its own drift guard, with its own parameters;\n"
        "the frame is converted once and held once for all of them, and with threads=True the\n"
        "objects of a frame are spread over the thread team. Every object's results are those of a\n"
        "GuardedTracker given the same frames from the one it was added on. Objects added (from any\n"
        "thread) join with the next process call. Ids are ints from 1, never reused. A call naming\n"
        "an object the set does not hold raises KeyError; a refused box or value raises ValueError\n"
        "saying what is allowed. Frames are numpy arrays as Tracker.process takes them.");
    trackerSet.def(py::init([](int frameBufferSize, int numChannels, bool threads, int maxObjects,
                               const py::object& params) {
                       // The ranges are tested before anything is built, so that the message can
                       // name the Python argument and its limits.
                       if (frameBufferSize < 2 || frameBufferSize > 1024) {
                           throw py::value_error("frame_buffer_size: " + std::to_string(frameBufferSize) +
                                                 " is outside 2 .. 1024");
                       }
                       if (numChannels < 1 || numChannels > 3) {
                           throw py::value_error("num_channels: " + std::to_string(numChannels) + " is outside 1 .. 3");
                       }
                       if (maxObjects < 1 || maxObjects > TrackerSet::kMaxObjects) {
                           throw py::value_error("max_objects: " + std::to_string(maxObjects) + " is outside 1 .. " +
                                                 std::to_string(TrackerSet::kMaxObjects));
                       }
                       // The set's own defaults serve when params is None. The result is both the
                       // set's configuration and what paramsOr falls back on for objects added
                       // without parameters.
                       OstrelParams defaults = TrackerSet::defaultParams();
                       if (!params.is_none()) defaults = params.cast<OstrelParams>();
                       checkConfiguration(defaults, "TrackerSet");
                       TrackerSetOptions options;
                       options.frameBufferSize = frameBufferSize;
                       options.numChannels = numChannels;
                       options.multipleThreads = threads;
                       options.maxObjects = maxObjects;
                       // pybind11 takes ownership of the pointer and deletes the set together with
                       // its Python object.
                       return new BoundTrackerSet(options, defaults);
                   }),
                   py::arg("frame_buffer_size") = mq::ostrel::kDefaultFrameBufferSize, py::arg("num_channels") = 3, py::arg("threads") = true,
                   py::arg("max_objects") = static_cast<int>(TrackerSet::kMaxObjects), py::arg("params") = py::none(),
                   "TrackerSet(frame_buffer_size=2, num_channels=3, threads=True, max_objects=64, params=None)\n\n"
                   "An empty set. frame_buffer_size and num_channels are every object's (the set owns the\n"
                   "frames); `params` (a Params) configures the objects added without their own.");
    trackerSet.def("add", &BoundTrackerSet::add, py::arg("box"), py::arg("params") = py::none(),
                   "add(box, params=None) -> int\n\n"
                   "Adds the object inside box = (x, y, width, height) and returns its id; it is captured in\n"
                   "the next processed frame. Sides below 16 are tracked as 16. ValueError, with the reason,\n"
                   "for a side above 128, a box that does not keep 2 pixels inside the last frame, or a full set.");
    trackerSet.def("add_at", &BoundTrackerSet::addAt, py::arg("x"), py::arg("y"), py::arg("width"), py::arg("height"),
                   py::arg("params") = py::none(),
                   "add_at(x, y, width, height, params=None) -> int\n\n"
                   "As add, by the rectangle's centre (x, y) and its size, as Command.CAPTURE takes them.");
    trackerSet.def(
        "remove",
        [](BoundTrackerSet& self, ObjectId id) { raiseFor(self.set.remove(id), id, self.set); }, py::arg("id"),
        "remove(id)\n\nRemoves the object; its id is not given again. KeyError if the set does not hold it.");
    trackerSet.def_property_readonly(
        "ids", [](BoundTrackerSet& self) { return self.set.ids(); }, "The objects' ids, in the order they were added.");
    // Also decides truth in Python, as no __bool__ is defined: an empty set counts as false.
    trackerSet.def("__len__", [](BoundTrackerSet& self) { return self.set.size(); });
    trackerSet.def("__contains__", [](BoundTrackerSet& self, ObjectId id) { return self.set.contains(id); });
    // The default fourcc is converted to a Python object when this line runs, so Fourcc must be
    // registered before bindTrackerSet is called.
    trackerSet.def("process", &BoundTrackerSet::process, py::arg("image"), py::arg("fourcc") = Fourcc::BGR3,
                   "process(image: numpy.ndarray, fourcc=Fourcc.BGR3) -> bool\n\n"
                   "Tracks every object on one frame, laid out as Tracker.process takes it. False when the\n"
                   "frame is rejected.");
    trackerSet.def(
        "params",
        [](BoundTrackerSet& self, ObjectId id) {
            OstrelParams record;
            // Raises before the record is returned, so a refused call cannot hand out an unfilled
            // one. The report, refusal and guard methods follow the same order.
            raiseFor(self.set.params(id, record), id, self.set);
            return record;
        },
        py::arg("id"), "params(id) -> Params\n\nThe object's published record, with its guard's mode and rectangle.");
    trackerSet.def(
        "box",
        [](BoundTrackerSet& self, ObjectId id) -> py::object {
            // The set's box call returns only a bool, so an unknown id is sorted out first;
            // otherwise it would look like an object without a track and give None instead of
            // KeyError.
            if (!self.set.contains(id)) raiseFor(SetResult{"no object " + std::to_string(id) + " in the set"}, id, self.set);
            ObjectBox box;
            if (!self.set.box(id, box)) return py::none();
            return py::make_tuple(box.x, box.y, box.width, box.height);
        },
        py::arg("id"), "box(id) -> (x, y, width, height) or None\n\nThe object's box; None while it has no track.");
    trackerSet.def(
        "report",
        [](BoundTrackerSet& self, ObjectId id) {
            GuardReport report;
            raiseFor(self.set.guardReport(id, report), id, self.set);
            return report;
        },
        py::arg("id"), "report(id) -> GuardReport\n\nThe object's drift-guard report of the last frame.");
    trackerSet.def(
        "refusal",
        [](BoundTrackerSet& self, ObjectId id) -> py::object {
            std::string reason;
            raiseFor(self.set.refusal(id, reason), id, self.set);
            // The SetResult tells whether the call was accepted, the text whether a capture was
            // refused; an accepted call with no text becomes None.
            if (reason.empty()) return py::none();
            return py::str(reason);
        },
        py::arg("id"),
        "refusal(id) -> str or None\n\nWhy the object's capture did not start a track (a box added before any "
        "frame that then did not fit); None otherwise.");
    trackerSet.def(
        "guard",
        [](BoundTrackerSet& self, ObjectId id) {
            GuardSettings settings;
            raiseFor(self.set.guardSettings(id, settings), id, self.set);
            return settings.enabled;
        },
        py::arg("id"), "guard(id) -> bool\n\nWhether the object's drift guard judges its frames.");
    trackerSet.def(
        "set_guard",
        [](BoundTrackerSet& self, ObjectId id, bool enabled) {
            GuardSettings settings;
            // Reads the current settings first, because they are written back as a whole: only
            // enabled changes and the others keep their values.
            raiseFor(self.set.guardSettings(id, settings), id, self.set);
            settings.enabled = enabled;
            raiseFor(self.set.setGuardSettings(id, settings), id, self.set);
        },
        py::arg("id"), py::arg("enabled"), "set_guard(id, enabled: bool)\n\nSwitches the object's guard, from the next frame.");
    trackerSet.def(
        "set_param",
        [](BoundTrackerSet& self, ObjectId id, const py::handle& param, float value) {
            const auto p = static_cast<OstrelParam>(paramArgument(param));
            // Runs before the set is asked, so a value it throws on never reaches the object.
            checkParamValue(p, value);
            raiseFor(self.set.setParam(id, p, value), id, self.set);
        },
        py::arg("id"), py::arg("param"), py::arg("value"),
        "set_param(id, param, value: float)\n\nAs Tracker.set_param for one object; FRAME_BUFFER_SIZE and "
        "NUM_CHANNELS belong to the set (ValueError).");
    trackerSet.def(
        "command",
        [](BoundTrackerSet& self, ObjectId id, const py::handle& command, float a1, float a2, float a3) {
            // Arguments left out arrive as -1. For CAPTURE the third is the frame, where -1 stands
            // for the newest ring slot.
            raiseFor(self.set.executeCommand(id, static_cast<OstrelCommand>(commandArgument(command)), a1, a2, a3), id,
                     self.set);
        },
        py::arg("id"), py::arg("command"), py::arg("a1") = -1.0f, py::arg("a2") = -1.0f, py::arg("a3") = -1.0f,
        "command(id, command, a1=-1.0, a2=-1.0, a3=-1.0)\n\nAs Tracker.command for one object.");
    trackerSet.def(
        "execute_message",
        [](BoundTrackerSet& self, ObjectId id, const py::buffer& message) {
            // A named local, so that the view of the Python buffer lasts until the set has
            // finished reading the bytes.
            const ByteView bytes(message);
            raiseFor(self.set.decodeAndExecuteCommand(id, bytes.data(), bytes.size()), id, self.set);
        },
        py::arg("id"), py::arg("message"), "execute_message(id, message: bytes)\n\nAs Tracker.execute_message for one object.");
    // Bound to the member rather than to a lambda on the set, because it needs the processing
    // lock.
    trackerSet.def("image", &BoundTrackerSet::image, py::arg("id"), py::arg("type"),
                   "image(id, type: int) -> numpy.ndarray\n\nAs Tracker.image for one object.");
}

}  // namespace orvalis_python
