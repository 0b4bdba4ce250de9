#include "ProcessingSide.h"

#include <pybind11/pybind11.h>

#include "ParamsChecks.h"

namespace py = pybind11;

namespace orvalis_python {

bool ProcessingSide::init(mq::ostrel::Ostrel& tracker, const mq::ostrel::OstrelParams& params) {
    checkConfiguration(params, "init");
    const mq::ostrel::OstrelParams configuration = params;  // the Python object may change once the GIL is free
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> lock(processing);
    return tracker.initOstrel(configuration);
}

bool ProcessingSide::process(mq::ostrel::Ostrel& tracker, mq::video::Frame& view, const StridedPixels& copyFrom) {
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> lock(processing);
    if (copyFrom.origin) {
        // Grows to the largest frame seen and is then reused: one pass over the frame's bytes.
        if (copied.size() < view.size) copied.resize(view.size);
        copyPixels(copyFrom, copied.data());
        view.data = copied.data();
    }
    return tracker.processFrame(view);
}

void ProcessingSide::image(mq::ostrel::Ostrel& tracker, int type, mq::video::Frame& image) {
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> lock(processing);
    tracker.getImage(type, image);
}

}  // namespace orvalis_python
