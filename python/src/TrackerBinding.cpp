/*
 * Exposes a video tracker to Python as the class Tracker, turning Python arguments into the
 * engine's types and its results into Python objects. Each BoundTracker owns one engine object and
 * one ProcessingSide; init, process and image pass through the latter, while parameter, command
 * and refusal calls go straight to the engine. A frame travels from a Python array through
 * viewImage into a Frame view, past the ring size check, and then into the engine. bindTracker
 * creates the warning class before it registers the methods, because process warns through that
 * pointer.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Bindings.h"
#include "ByteView.h"
#include "Identifiers.h"
#include "ImageView.h"
#include "ParamsChecks.h"
#include "ProcessingSide.h"
#include "facade/CaptureRefusal.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::video::Fourcc;
using mq::video::Frame;

namespace {

// The ring holds three planes of width x height bytes per slot whatever the format; above this
// size process warns once per ring length and frame size.
constexpr uint64_t kLargeRingBytes = 128ull << 20;

// Null until bindTracker fills it; warnOfLargeRing reads it. The pointer keeps the reference
// obtained at creation, so the class survives even if the module attribute is deleted.
PyObject* ringMemoryWarning = nullptr;

/// The tracker behind orvalis.Tracker; init, process and image go through its ProcessingSide.
class BoundTracker {
public:
    bool init(const OstrelParams& params) { return side.init(tracker, params); }

    // viewImage fills both locals: view describes the frame, and copyFrom the source pixels of an
    // array that is not contiguous and has to be copied first. A bad fourcc or array raises here,
    // before the engine is called.
    bool process(const py::handle& image, const py::handle& fourcc) {
        Frame view;
        StridedPixels copyFrom;
        viewImage(image, fourccArgument(fourcc), view, copyFrom);
        // Comes before the engine call, so a Python filter that turns the warning into an error
        // raises it while this frame is still unprocessed.
        warnOfLargeRing(view);
        return side.process(tracker, view, copyFrom);
    }

    // The array takes its shape from the frame that side.image filled in, rows before columns as
    // numpy expects, and owns its memory, so it does not depend on the engine's buffer afterwards.
    py::array_t<uint8_t> image(int type) {
        Frame frame;
        side.image(tracker, type, frame);
        py::array_t<uint8_t> result({static_cast<py::ssize_t>(frame.height), static_cast<py::ssize_t>(frame.width)});
        const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
        uint8_t* out = result.mutable_data();
        // Bounded by both the bytes the frame reports and the bytes the array holds: a 256 x 256
        // image copies at most 65536. A null data pointer gives zero, which skips the copy and
        // leaves the whole array to the memset.
        const size_t filled = frame.data ? std::min<size_t>(frame.size, pixels) : 0;
        if (filled > 0) std::memcpy(out, frame.data, filled);
        // The array's memory starts uninitialised, so whatever the copy did not cover is cleared;
        // otherwise Python would see leftover heap bytes.
        if (pixels > filled) std::memset(out + filled, 0, pixels - filled);
        return result;
    }

    OstrelParams params() {
        OstrelParams result;
        tracker.getParams(result);
        return result;
    }

    float getParam(int32_t id) { return tracker.getParam(static_cast<OstrelParam>(id)); }

    // The check reports a bad value by throwing, so it has to come before the engine call: nothing
    // is queued then.
    bool setParam(int32_t id, float value) {
        checkParamValue(static_cast<OstrelParam>(id), value);
        return tracker.setParam(static_cast<OstrelParam>(id), value);
    }

    bool command(int32_t id, float arg1, float arg2, float arg3) {
        return tracker.executeCommand(static_cast<OstrelCommand>(id), arg1, arg2, arg3);
    }

    // One call supplies both the test and the text, so they cannot disagree. The reason is copied
    // into a Python string that later frames do not change.
    py::object captureRefusal() {
        const auto refusal = tracker.lastRefusal();
        if (!refusal) return py::none();
        return py::str(refusal->reason);
    }

    // The view must stay alive until the decode returns, since the engine reads through its
    // pointer.
    bool executeMessage(const py::buffer& message) {
        const ByteView bytes(message);
        return tracker.decodeAndExecuteCommand(bytes.data(), bytes.size());
    }

private:
    // With 128 slots at 640 x 480 the total is 117,964,800 bytes, below the limit of 134,217,728,
    // and nothing is said. At 1920 x 1080 it is 796,262,400, and the message shows 759 MiB because
    // the shift drops the fraction.
    void warnOfLargeRing(const Frame& view) {
        // Converting a negative float to an unsigned integer is undefined, so the value is clamped
        // first; zero slots then give zero bytes and no warning.
        const auto slots = static_cast<uint64_t>(std::max(0.0f, tracker.getParam(OstrelParam::FRAME_BUFFER_SIZE)));
        // The 64-bit slots comes early in the product, so the later factors are multiplied in 64
        // bits too. 1024 slots at 1920 x 1080 need 6,370,099,200 bytes, which would wrap in 32
        // bits.
        const uint64_t bytes = 3 * slots * view.width * view.height;
        // Just the last warned total is remembered: repeated frames stay silent, while a change to
        // another large total warns again, even when it is a return to an earlier one.
        if (bytes <= kLargeRingBytes || bytes == warnedRingBytes) return;
        // Stored before the warning is issued, so if a filter turns it into an exception, the next
        // call with the same total gets past this check and can process its frame.
        warnedRingBytes = bytes;
        const std::string message =
            "the frame ring of " + std::to_string(slots) + " slots of " + std::to_string(view.width) + " x " +
            std::to_string(view.height) + " takes " + std::to_string(bytes >> 20) +
            " MiB (3 x frameBufferSize x width x height bytes); frameBufferSize=2 is enough unless CAPTURE "
            "reaches back into past frames";
        // A nonzero result means the filters made the warning an exception, which Python already
        // has set; the throw carries it to the caller. This needs the GIL, which process still
        // holds at this point.
        if (PyErr_WarnEx(ringMemoryWarning, message.c_str(), 1) != 0) throw py::error_already_set();
    }

    // Reached in two ways: through side for the operations that run one at a time, and directly
    // for calls allowed beside a running process. A new method that processes frames belongs on
    // the first route.
    mq::ostrel::ExplainingOrvalis tracker;
    ProcessingSide side;
    // Zero stands for no warning yet; it cannot match a total that reaches the comparison, as
    // those exceed kLargeRingBytes.
    uint64_t warnedRingBytes{0};
};

}  // namespace

void bindTracker(py::module_& m) {
    ringMemoryWarning = PyErr_NewExceptionWithDoc(
        "orvalis.RingMemoryWarning",
        "Tracker.process: the frame ring (3 x frameBufferSize x width x height bytes) is large.", PyExc_UserWarning,
        nullptr);
    // On failure the Python error is already set, and throwing passes it on instead of leaving a
    // null pointer for process to use.
    if (!ringMemoryWarning) throw py::error_already_set();
    // The module gets a reference of its own through the handle; the one from creation stays with
    // the static pointer.
    m.add_object("RingMemoryWarning", py::handle(ringMemoryWarning));
    py::class_<BoundTracker> tracker(
        m, "Tracker",
        "A single-object video tracker (frequency-domain correlation).\n\n"
        "Call init() once with a Params, then process() for every frame. A CAPTURE command\n"
        "starts a track at a point; params() shows the mode, rectangle, velocity and correlation\n"
        "after each frame.\n\n"
        "Threads: init, process and image are the processing operations and run one at a time\n"
        "(concurrent calls wait for each other). set_param, get_param, params, command and\n"
        "execute_message may be called from any thread at any time, also while process runs on\n"
        "another (process releases the GIL); parameter changes and commands are queued and take\n"
        "effect at the next accepted frame.");
    tracker.def(py::init<>(), "Tracker()\n\nA new tracker in mode FREE with the engine defaults.");
    tracker.def("init", &BoundTracker::init, py::arg("params"),
                "init(params: Params) -> bool\n\n"
                "Configures the tracker from the configuration fields of `params` (search-window and\n"
                "rectangle size, lostModeOption, frameBufferSize, maxFramesInLostMode, the three flags,\n"
                "numChannels, and processingTimeMks as a time budget in ms when above 0). A field outside\n"
                "its range raises ValueError naming it and the range, and the tracker is left as it was.\n"
                "Stops any tracking (mode FREE). Returns True.\n\n"
                "Memory: the frame ring, allocated with the first frame, holds 3 x frameBufferSize x\n"
                "width x height bytes: 113 MiB for the default 128 slots at 640 x 480, 760 MiB at\n"
                "1920 x 1080. Use frameBufferSize=2 unless CAPTURE reaches back into past frames;\n"
                "process warns (RingMemoryWarning) when the ring exceeds 128 MiB.");
    // pybind11 converts the default fourcc to a Python object during this call, not when process
    // runs, so Fourcc must have been registered before bindTracker is called.
    tracker.def("process", &BoundTracker::process, py::arg("image"), py::arg("fourcc") = Fourcc::BGR3,
                "process(image: numpy.ndarray, fourcc=Fourcc.BGR3) -> bool\n\n"
                "Processes one frame. `fourcc` is a Fourcc, its four letters in any case (\"BGR3\", \"bgr3\")\n"
                "or its 32-bit code. `image` is a uint8 array laid out as the format's bytes:\n"
                "  RGB3, BGR3, YUV3          shape (height, width, 3)\n"
                "  GRAY                      shape (height, width)\n"
                "  NV12, NV21, YU12, YV12    shape (height + height // 2, width): luma rows, then chroma\n"
                "  YUYV, UYVY                shape (height, 2 * width): 4 bytes per pixel pair\n"
                "A C-contiguous array is lent to the tracker, nothing is copied. Any other array (a cropped\n"
                "region frame[y0:y1, x0:x1] of a cv2 frame, a flipped or transposed view) is first copied\n"
                "into a buffer the tracker keeps: one pass over the frame's bytes per call (about 1.5 ms\n"
                "for a 1920 x 1080 BGR region; numpy.ascontiguousarray, which allocates, takes longer).\n"
                "Warns (RingMemoryWarning) when the frame ring for this frame size exceeds 128 MiB.\n"
                "Returns True when the frame was accepted and processed, False\n"
                "when the tracker rejected it (an array with no pixels). Raises TypeError for a non-array\n"
                "or a fourcc of another type, ValueError for a wrong dtype or shape or a format outside\n"
                "the list; the tracker is not called then.");
    tracker.def("params", &BoundTracker::params,
                "params() -> Params\n\n"
                "A copy of the record the tracker published after its last frame: configuration,\n"
                "mode, rectangle, object, velocity, correlation and timing.");
    const char* getParamDoc =
        "get_param(param) -> float\n\n"
        "One parameter from the published record (flags as 1.0 or 0.0); -1.0 for an identifier\n"
        "outside the table. `param` is a Param, its name in any case (\"RECT_WIDTH\", also the field\n"
        "name \"rectWidth\") or its integer value.";
    // The lambda takes the identifier as a raw handle, so that paramArgument can accept a Param, a
    // name or an integer; the member function sees just the resulting number.
    tracker.def(
        "get_param", [](BoundTracker& self, const py::handle& id) { return self.getParam(paramArgument(id)); },
        py::arg("param"), getParamDoc);
    const char* setParamDoc =
        "set_param(param, value: float) -> bool\n\n"
        "Queues a parameter change, applied at the next accepted frame. `param` as for get_param.\n"
        "The value is truncated toward zero and must then lie in the field's range (see Param);\n"
        "outside it ValueError names the field and the range, and nothing is queued. True when the\n"
        "identifier is one of 1 to 11; False otherwise, RESERVED_PARAM included.";
    tracker.def(
        "set_param",
        [](BoundTracker& self, const py::handle& id, float value) { return self.setParam(paramArgument(id), value); },
        py::arg("param"), py::arg("value"), setParamDoc);
    const char* commandDoc =
        "command(command, a1=-1.0, a2=-1.0, a3=-1.0) -> bool\n\n"
        "Queues a command with its three arguments (see Command), applied at the next accepted\n"
        "frame. `command` is a Command, its name in any case (\"CAPTURE\") or its integer value.\n"
        "True when the identifier is one of 1 to 15, False otherwise.";
    // All three arguments reach the engine whatever the command, with -1 for those left out:
    // command("CAPTURE", 320, 240) passes -1 as the third, which selects the newest ring slot.
    tracker.def(
        "command",
        [](BoundTracker& self, const py::handle& id, float arg1, float arg2, float arg3) {
            return self.command(commandArgument(id), arg1, arg2, arg3);
        },
        py::arg("command"), py::arg("a1") = -1.0f, py::arg("a2") = -1.0f, py::arg("a3") = -1.0f, commandDoc);
    tracker.def("capture_refusal", &BoundTracker::captureRefusal,
                "capture_refusal() -> str or None\n\n"
                "Why the most recent CAPTURE or CAPTURE_PERCENTS did not start a track, judged in the frame\n"
                "that applied it: the edge the rectangle would cross, by how many pixels, and where the\n"
                "centre may lie; or the ring slot that does not exist. None when it started a track or\n"
                "no capture was given. Any thread.");
    tracker.def("execute_message", &BoundTracker::executeMessage, py::arg("message"),
                "execute_message(message: bytes) -> bool\n\n"
                "Performs a parameter-change or command message (encode_set_param, encode_command)\n"
                "through set_param or command and returns its result; False when the message does not\n"
                "decode.");
    tracker.def("image", &BoundTracker::image, py::arg("type"),
                "image(type: int) -> numpy.ndarray\n\n"
                "A diagnostic image as a new (256, 256) uint8 array: 0 the smoothed search-window\n"
                "image, 1 the object mask, 2 the correlation surface; any other type is all zero.\n"
                "The search window lies in the top-left corner.");
}

}  // namespace orvalis_python
