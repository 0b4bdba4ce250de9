/*
 * Exposes the OpenCV-style tracker to Python as CvTracker. For each frame, matOf wraps or copies
 * the numpy array and, at init, boxOf checks the box, both while the GIL is held; the tracker then
 * runs with the GIL released and a mutex held. BoundCvTracker keeps the last box between calls,
 * since update hands it to the tracker and returns what comes back. bindCvTracker registers the
 * class, checks the configuration before building a tracker and reads confidence and reason from
 * the guard's report.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <mutex>
#include <string>

#include "Bindings.h"
#include "ParamsChecks.h"
#include "bridge/CvTracker.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::CvTracker;
using mq::ostrel::GuardReport;
using mq::ostrel::GuardSettings;
using mq::ostrel::OstrelParams;

namespace {

constexpr const char* kFrameLayouts =
    "a uint8 numpy array of shape (height, width, 3) BGR, (height, width) grey or (height, width, 4) BGRA";

// A cv::Mat over the array's memory, or over a contiguous copy in `keep` when its pixels are not
// laid out as OpenCV's rows (a flipped or transposed view); a cropped region is wrapped as it is.
cv::Mat matOf(const py::handle& image, py::object& keep) {
    if (!py::isinstance<py::array>(image)) {
        throw py::type_error(std::string("frame: expected ") + kFrameLayouts + ", got " +
                             std::string(py::str(image.get_type().attr("__name__"))));
    }
    auto array = py::reinterpret_borrow<py::array>(image);
    // A two-dimensional array counts as one channel. shape(2) is read only when there are three
    // axes; arrays with fewer than two or more than three are refused just below.
    const py::ssize_t channels = array.ndim() == 3 ? array.shape(2) : 1;
    if (array.dtype().kind() != 'u' || array.itemsize() != 1 || array.ndim() < 2 || array.ndim() > 3 ||
        (channels != 1 && channels != 3 && channels != 4)) {
        std::string shape;
        for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) shape += (axis ? ", " : "") + std::to_string(array.shape(axis));
        throw py::value_error(std::string("frame: expected ") + kFrameLayouts + "; got dtype " +
                              std::string(py::str(array.dtype())) + ", shape (" + shape + ")");
    }
    // The bytes of a pixel must be adjacent and pixels must follow each other directly; only rows
    // may have a gap between them. A 100-pixel-wide crop of a 640-pixel BGR frame has strides
    // (1920, 3, 1) and passes, since 1920 >= 300. Reversed channels have strides(2) == -1 and a
    // vertical flip has a negative strides(0), so both are copied.
    const bool packedPixels = (array.ndim() == 2 || array.strides(2) == 1) && array.strides(1) == channels;
    if (!packedPixels || array.strides(0) < array.shape(1) * channels) {
        // The copy belongs to `keep`, which the caller must hold for as long as it uses the Mat: a
        // cv::Mat built on outside memory does not own it, and the local `array` reference ends
        // with this function.
        keep = py::module_::import("numpy").attr("ascontiguousarray")(array);
        array = py::reinterpret_borrow<py::array>(keep);
    }
    // The row stride is passed on, so OpenCV steps over the gap between the rows of a cropped
    // region. The const_cast is there because this cv::Mat constructor takes a non-const pointer.
    return cv::Mat(static_cast<int>(array.shape(0)), static_cast<int>(array.shape(1)),
                   CV_8UC(static_cast<int>(channels)), const_cast<void*>(array.data()),
                   static_cast<size_t>(array.strides(0)));
}

// Reads any four-item sequence of numbers, such as a tuple, list or numpy array, and rounds each
// to the nearest pixel. Every rule broken here raises the same ValueError, which shows the box as
// the caller wrote it.
cv::Rect boxOf(const py::handle& box) {
    const auto refuse = [&] {
        return py::value_error("box: expected (x, y, width, height) with a positive width and height, got " +
                               std::string(py::repr(box)));
    };
    // A str is a sequence as well, so without its own test "abcd" would pass the length check.
    if (!py::isinstance<py::sequence>(box) || py::isinstance<py::str>(box) || py::len(box) != 4) throw refuse();
    double values[4];
    for (int i = 0; i < 4; ++i) {
        const py::object item = py::reinterpret_borrow<py::sequence>(box)[i];
        // numpy scalars are neither int nor float to pybind11 in general, so they are admitted by
        // their __index__ or __float__ method. A str item has neither and is refused here.
        if (!py::isinstance<py::int_>(item) && !py::isinstance<py::float_>(item) &&
            !py::hasattr(item, "__index__") && !py::hasattr(item, "__float__")) {
            throw refuse();
        }
        values[i] = item.cast<double>();
        // The limit keeps lround's result inside int, and x + width as well: 1e9 + 1e9 = 2e9,
        // below the 32-bit maximum of about 2.147e9. NaN and infinity have to go first because
        // they have no rounded value.
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > 1e9) throw refuse();
    }
    const cv::Rect rect(static_cast<int>(std::lround(values[0])), static_cast<int>(std::lround(values[1])),
                        static_cast<int>(std::lround(values[2])), static_cast<int>(std::lround(values[3])));
    // Tested after rounding: a width of 0.4 becomes 0 and is refused, while 0.5 becomes 1 and is
    // accepted.
    if (rect.width <= 0 || rect.height <= 0) throw refuse();
    return rect;
}

py::tuple tupleOf(const cv::Rect& box) { return py::make_tuple(box.x, box.y, box.width, box.height); }

// The object behind Python's CvTracker: a tracker, its last box and the mutex that makes init and
// update take turns.
class BoundCvTracker {
public:
    BoundCvTracker(const OstrelParams& params, const GuardSettings& guard) : tracker(params, guard) {}

    bool init(const py::handle& frame, const py::handle& box) {
        py::object keep;
        const cv::Mat image = matOf(frame, keep);
        const cv::Rect rect = boxOf(box);
        // The GIL is released only after the conversions, which touch Python objects, and before
        // waiting for the mutex, so a waiting thread does not stall the interpreter. Destruction
        // runs in reverse: the mutex is unlocked, the GIL is taken back, and only then does `keep`
        // drop its numpy reference, which needs the GIL.
        py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> lock(processing);
        // Stored before the tracker decides, so a refused init also replaces the box that the next
        // update passes in.
        last = rect;
        return tracker.init(image, rect);
    }

    py::tuple update(const py::handle& frame) {
        py::object keep;
        const cv::Mat image = matOf(frame, keep);
        bool found = false;
        cv::Rect box;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(processing);
            found = tracker.update(image, last);
            box = last;
        }
        return py::make_tuple(found, tupleOf(box));
    }

    py::object refusal() {
        // Waits for the mutex with the GIL held. This cannot deadlock with init or update, since
        // they unlock the mutex before taking the GIL back. The text is copied into a Python str
        // before the lock ends.
        const std::lock_guard<std::mutex> lock(processing);
        if (tracker.refusal().empty()) return py::none();
        return py::str(tracker.refusal());
    }

    double scale() {
        const std::lock_guard<std::mutex> lock(processing);
        return tracker.scale();
    }

    OstrelParams params() {
        OstrelParams state;
        tracker.guarded().getParams(state);
        return state;
    }

    GuardReport guardReport() { return tracker.guardReport(); }

    bool guard() { return tracker.guarded().guardSettings().enabled; }

private:
    CvTracker tracker;
    std::mutex processing;
    // Passed by reference to every tracker.update, which may change it. Until the first init it is
    // cv::Rect's default, all zeros.
    cv::Rect last;
};

}  // namespace

void bindCvTracker(py::module_& m) {
    py::class_<BoundCvTracker> cvTracker(
        m, "CvTracker",
        "The tracker the way cv2's trackers (cv2.TrackerKCF, cv2.TrackerCSRT) are used:\n\n"
        "    tracker = orvalis.CvTracker()\n"
        "    tracker.init(frame, (x, y, w, h))\n"
        "    ok, (x, y, w, h) = tracker.update(next_frame)\n\n"
        "Frames are cv2 images: uint8 numpy arrays (height, width, 3) BGR, (height, width) grey or\n"
        "(height, width, 4) BGRA. Boxes are (x, y, width, height) with (x, y) the top-left corner, of\n"
        "any size: a box with a side above 128 is tracked on frames scaled down so that it fits, one\n"
        "below 16 on frames scaled up so that the tracking rectangle holds the object alone, and\n"
        "every box returned is in the frame's own pixels. The drift guard judges every frame, as in\n"
        "orvalis_track: update returns False while it finds the object lost (guard=False: the engine\n"
        "alone). A C-contiguous frame is read in place; a cropped region frame[y0:y1, x0:x1] costs\n"
        "one copy of its bytes per call, a flipped or transposed view two. init, update and the\n"
        "other methods may be called from any thread; init and update release the GIL and take turns.");
    cvTracker.def(py::init([](const py::object& params, bool guard) {
                      OstrelParams configuration = CvTracker::defaultParams();
                      // A given Params replaces the defaults as a whole; its fields are not merged
                      // with them.
                      if (!params.is_none()) configuration = params.cast<OstrelParams>();
                      // Runs before the tracker is built, so a refused configuration leaves no
                      // object behind. pybind11 takes ownership of the pointer returned below.
                      checkConfiguration(configuration, "CvTracker");
                      GuardSettings settings;
                      settings.enabled = guard;
                      return new BoundCvTracker(configuration, settings);
                  }),
                  py::arg("params") = py::none(), py::kw_only(), py::arg("guard") = true,
                  "CvTracker(params=None, *, guard=True)\n\n"
                  "`params` (a Params) configures the tracker at every init; its rectWidth and rectHeight\n"
                  "are replaced by the box's. Without it: the record defaults with frameBufferSize=2 and\n"
                  "maxFramesInLostMode=256, as orvalis_track takes. guard=False leaves the drift guard out:\n"
                  "the engine alone reports found or lost. Raises ValueError for a field outside its range.");
    cvTracker.def("init", &BoundCvTracker::init, py::arg("frame"), py::arg("box"),
                  "init(frame, box) -> bool\n\n"
                  "Starts tracking the object inside `box` = (x, y, width, height) in `frame`. False when\n"
                  "the tracker could not start (see refusal), e.g. for a box with nothing inside the frame;\n"
                  "a box at the frame's edge or below 16 pixels is tracked and reported as given. Raises TypeError for a frame that is not a numpy array and\n"
                  "ValueError for another dtype or shape, or a box that is not 4 numbers with a positive\n"
                  "width and height.");
    cvTracker.def("update", &BoundCvTracker::update, py::arg("frame"),
                  "update(frame) -> (bool, (x, y, width, height))\n\n"
                  "Finds the object in the next frame. (True, box) when it was found; (False, box) while it\n"
                  "is lost (by the engine's or the guard's judgement), box then where the object is\n"
                  "expected; or the last box when the tracker holds no object (before init, after a\n"
                  "refused init, once it gave the object up).");
    cvTracker.def_property_readonly("refusal", &BoundCvTracker::refusal,
                                    "Why the last init failed, as a str; None after one that started a track.");
    cvTracker.def_property_readonly("scale", &BoundCvTracker::scale,
                                    "The factor frames are scaled by for the current track (1.0 when the box fits).");
    cvTracker.def("params", &BoundCvTracker::params,
                  "params() -> Params\n\n"
                  "The record the tracker published after the last frame, with the guard's mode, in the\n"
                  "pixels of the scaled frames.");
    cvTracker.def_property_readonly("guard", &BoundCvTracker::guard, "Whether the drift guard judges the frames.");
    // This and `reason` each fetch a report of their own, so with update running on another thread
    // the two values can belong to different frames.
    cvTracker.def_property_readonly(
        "confidence", [](BoundCvTracker& self) { return self.guardReport().confidence; },
        "The guard's confidence after the last frame, 0..1 (below 0.5: not the object); 0 with the guard off.");
    cvTracker.def_property_readonly(
        "reason", [](BoundCvTracker& self) { return self.guardReport().reason; },
        "The GuardReason of the last frame (OFF with the guard off).");
}

}  // namespace orvalis_python
