/*
 * Exposes the drift-guarded tracker to Python with the same style of methods as the plain Tracker.
 * Arguments are first turned into library types: identifiers by the functions of Identifiers.h,
 * images by viewImage and messages by ByteView. init and process then run through a
 * ProcessingSide, while parameters, commands, messages and guard settings go straight to the
 * tracker. What the guard concluded is read back through properties that query its report each
 * time.
 */
#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "Bindings.h"
#include "ByteView.h"
#include "Identifiers.h"
#include "ImageView.h"
#include "ParamsChecks.h"
#include "ProcessingSide.h"
#include "guard/GuardedTracker.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::GuardedTracker;
using mq::ostrel::GuardReason;
using mq::ostrel::GuardReport;
using mq::ostrel::GuardSettings;
using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::video::Fourcc;
using mq::video::Frame;

namespace {

/// The tracker behind orvalis.GuardedTracker; init and process go through its ProcessingSide,
/// as for orvalis.Tracker.
class BoundGuardedTracker {
public:
    // Starts from the library's default settings and changes the enabled flag alone, so the other
    // settings keep their defaults.
    explicit BoundGuardedTracker(bool enabled) {
        GuardSettings settings;
        settings.enabled = enabled;
        tracker.setGuardSettings(settings);
    }

    bool init(const OstrelParams& params) { return side.init(tracker, params); }

    bool process(const py::handle& image, const py::handle& fourcc) {
        // After viewImage, `view` points into the array's own memory, or has a null data pointer
        // while `copyFrom` describes pixels that must first be gathered into one block. Both must
        // be passed on together, since `view` alone does not tell where such pixels are.
        Frame view;
        StridedPixels copyFrom;
        // The format is resolved before the image is looked at, so when both are wrong the caller
        // hears about the format. The frame borrows the array's memory, which the `image` argument
        // keeps alive for the length of the call.
        viewImage(image, fourccArgument(fourcc), view, copyFrom);
        return side.process(tracker, view, copyFrom);
    }

    // Fills a fresh record and returns it by value, so a Params held by Python does not change
    // when later frames are processed.
    OstrelParams params() {
        OstrelParams result;
        tracker.getParams(result);
        return result;
    }

    // Public because the lambdas in bindGuard call it directly; those calls do not pass through
    // `side`.
    GuardedTracker tracker;
    ProcessingSide side;
};

}  // namespace

void bindGuard(py::module_& m) {
    // This enumeration does not get the integer comparison of the others: GuardReason.TRACKING
    // equals itself but no plain integer. It is registered ahead of the class so that the `reason`
    // property can show the type by its Python name.
    py::enum_<GuardReason>(m, "GuardReason", "What the drift guard concluded on the last frame.")
        .value("OFF", GuardReason::Off, "the guard is disabled; the tracker's own mode stands")
        .value("NO_TRACK", GuardReason::NoTrack, "nothing captured, reset, or given up")
        .value("TRACKING", GuardReason::Tracking, "the rectangle holds the captured object")
        .value("APPEARANCE_MISMATCH", GuardReason::AppearanceMismatch,
               "the rectangle left the object (it holds something else): LOST")
        .value("OBJECT_HIDDEN", GuardReason::ObjectHidden, "the object is nowhere near where expected: LOST")
        .value("REFOUND", GuardReason::Refound, "found again on this frame; the tracker restarted on it")
        .value("FORCED", GuardReason::Forced, "the tracker is in a forced mode (INERTIAL, STATIC)");

    py::class_<BoundGuardedTracker> guarded(
        m, "GuardedTracker",
        "A Tracker behind a drift guard.\n\n"
        "The guard compares the tracked patch with an appearance model taken at CAPTURE. While it\n"
        "judges the object lost or hidden, params().mode is LOST and the rectangle is where the\n"
        "object is expected; when the object is seen again, the tracker is restarted on it and\n"
        "the mode is TRACKING. confidence, reason and frames_lost describe the last frame. The\n"
        "methods and thread rules are those of Tracker.");
    guarded.def(py::init<bool>(), py::arg("guard") = true,
                "GuardedTracker(guard=True)\n\nA new tracker in mode FREE; guard=False reports the engine "
                "alone.");
    guarded.def("init", &BoundGuardedTracker::init, py::arg("params"),
                "init(params: Params) -> bool\n\nAs Tracker.init; also forgets the guard's model.");
    // The default BGR3 is converted to a Python object as this line runs, so bindEnums must have
    // registered Fourcc before; otherwise importing the module fails.
    guarded.def("process", &BoundGuardedTracker::process, py::arg("image"), py::arg("fourcc") = Fourcc::BGR3,
                "process(image: numpy.ndarray, fourcc=Fourcc.BGR3) -> bool\n\n"
                "As Tracker.process, then the guard's judgement of the frame.");
    guarded.def("params", &BoundGuardedTracker::params,
                "params() -> Params\n\nThe published record, with the guard's mode and rectangle.");
    guarded.def(
        "get_param",
        [](BoundGuardedTracker& self, const py::handle& id) {
            // paramArgument accepts a member, a name or an integer. An integer that belongs to no
            // member is passed on too, and the tracker decides what to answer.
            return self.tracker.getParam(static_cast<OstrelParam>(paramArgument(id)));
        },
        py::arg("param"), "get_param(param) -> float\n\nAs Tracker.get_param.");
    guarded.def(
        "set_param",
        [](BoundGuardedTracker& self, const py::handle& id, float value) {
            const auto param = static_cast<OstrelParam>(paramArgument(id));
            // The result of this call is not used, so a value is stopped here by an exception or
            // not at all; it runs first so that a rejected value does not reach the tracker.
            checkParamValue(param, value);
            return self.tracker.setParam(param, value);
        },
        py::arg("param"), py::arg("value"), "set_param(param, value: float) -> bool\n\nAs Tracker.set_param.");
    guarded.def(
        "command",
        [](BoundGuardedTracker& self, const py::handle& id, float a1, float a2, float a3) {
            // Unknown integers pass through to executeCommand, whose bool goes back to Python,
            // while an unknown name raises ValueError before the tracker is called.
            return self.tracker.executeCommand(static_cast<OstrelCommand>(commandArgument(id)), a1, a2, a3);
        },
        py::arg("command"), py::arg("a1") = -1.0f, py::arg("a2") = -1.0f, py::arg("a3") = -1.0f,
        "command(command, a1=-1.0, a2=-1.0, a3=-1.0) -> bool\n\nAs Tracker.command.");
    guarded.def(
        "execute_message",
        [](BoundGuardedTracker& self, const py::buffer& message) {
            // Holds the caller's buffer until the message has been decoded, so a bytearray cannot
            // be resized meanwhile. A view with gaps, such as memoryview(data)[::2], raises
            // ValueError here.
            const ByteView bytes(message);
            return self.tracker.decodeAndExecuteCommand(bytes.data(), bytes.size());
        },
        py::arg("message"), "execute_message(message: bytes) -> bool\n\nAs Tracker.execute_message.");
    guarded.def_property(
        "guard", [](BoundGuardedTracker& self) { return self.tracker.guardSettings().enabled; },
        [](BoundGuardedTracker& self, bool enabled) {
            // Reads the current settings, changes one flag and writes them back; starting from a
            // fresh GuardSettings would reset the others to their defaults.
            GuardSettings settings = self.tracker.guardSettings();
            settings.enabled = enabled;
            self.tracker.setGuardSettings(settings);
        },
        "Whether the guard judges the frames (from the next frame on).");
    // This property and the two below each fetch the report anew, so if another thread processes a
    // frame between two reads, the values can belong to different frames.
    guarded.def_property_readonly(
        "confidence", [](BoundGuardedTracker& self) { return self.tracker.guardReport().confidence; },
        "Confidence of the last frame, 0..1: 1 the object's usual likeness to its model, 0 the "
        "background's, 0.5 the boundary between holding the object and not.");
    guarded.def_property_readonly(
        "reason", [](BoundGuardedTracker& self) { return self.tracker.guardReport().reason; },
        "The GuardReason of the last frame.");
    guarded.def_property_readonly(
        "frames_lost", [](BoundGuardedTracker& self) { return self.tracker.guardReport().framesLost; },
        "Consecutive frames the guard has judged the object lost or hidden.");
}

}  // namespace orvalis_python
