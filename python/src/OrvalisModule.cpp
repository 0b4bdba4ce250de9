/*
 * Builds the Python module `orvalis` on import by setting the docstring options, letting each bind
 * function add its own part, and adding the version information last. The bind functions share
 * nothing here but the module object.
 */
#include <pybind11/stl.h>

#include <map>
#include <string>

#include "Bindings.h"
#include "engine/LumoTracker.h"
#include "facade/Orvalis.h"
#include "ostrel/Ostrel.h"
#include "video/Frame.h"

namespace py = pybind11;

PYBIND11_MODULE(orvalis, m) {
    // Every docstring starts with a Python-style signature of its own; the generated ones would
    // show C++ argument types and repeat each overload.
    py::options options;
    // The setting lasts as long as `options` is in scope, so the object has to outlive the bind
    // calls below; their docstrings depend on it too.
    options.disable_function_signatures();

    m.doc() =
        "Single-object video tracking by frequency-domain correlation.\n\n"
        "Create a Tracker, configure it once with init(Params), then hand it frames as numpy\n"
        "arrays with process(). Parameters and commands may be sent from any thread meanwhile;\n"
        "they take effect at the next accepted frame. Params, encode_set_param, encode_command\n"
        "and decode_command build and read the byte messages a remote controller exchanges\n"
        "with a tracker (see Tracker.execute_message). CvTracker is the tracker with the\n"
        "init(frame, box) / update(frame) interface of cv2's trackers. TrackerSet tracks several\n"
        "objects in one stream.";

    orvalis_python::bindEnums(m);
    orvalis_python::bindParams(m);
    orvalis_python::bindMessages(m);
    orvalis_python::bindTracker(m);
    orvalis_python::bindGuard(m);
    orvalis_python::bindTrackerSet(m);
    orvalis_python::bindCvTracker(m);
#ifdef ORVALIS_PYTHON_REMOTE
    orvalis_python::bindRemote(m);
#endif

    m.def(
        "version",
        [] {
            // The caster from pybind11/stl.h turns the map into a dict. A std::map iterates in key
            // order, so Python sees Frame, LumoTracker, Orvalis, Ostrel rather than the order
            // written here.
            return std::map<std::string, std::string>{
                {"Ostrel", mq::ostrel::Ostrel::getVersion()},
                {"Orvalis", mq::ostrel::Orvalis::getVersion()},
                {"LumoTracker", mq::ostrel::LumoTracker::getVersion()},
                {"Frame", mq::video::Frame::getVersion()},
            };
        },
        "version() -> dict\n\n"
        "Versions of the library's classes as a dict of class name to \"major.minor.patch\":\n"
        "'Ostrel' (the tracker interface and its message format), 'Orvalis' (the tracker),\n"
        "'LumoTracker' (its engine) and 'Frame' (the frame container).");
    // Holds the same text as version()['Orvalis'].
    m.attr("__version__") = mq::ostrel::Orvalis::getVersion();
}
