#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "ostrel/Ostrel.h"
#include "video/Frame.h"

namespace orvalis_python {

/// Identifier arguments as Python callers write them: an enumeration member, its name as a str
/// in any case ("CAPTURE", "capture"; for parameters also the field name, "rectWidth"), or an
/// integer. Integers pass unexamined as 32-bit identifiers, so that the tracker's own checks
/// decide about them. `what` names the argument in messages. A str that names no member raises
/// ValueError listing the names; any other type raises TypeError.
int32_t commandArgument(const pybind11::handle& value, const char* what = "command");
int32_t paramArgument(const pybind11::handle& value, const char* what = "param");

/// The format argument of Tracker.process: a Fourcc, its four letters in any case, or its 32-bit
/// code (as cv2.VideoWriter_fourcc makes it). ValueError for letters or a code that name no
/// format, TypeError for any other type.
mq::video::Fourcc fourccArgument(const pybind11::handle& value);

}  // namespace orvalis_python
