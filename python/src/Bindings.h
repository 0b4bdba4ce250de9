#pragma once

#include <pybind11/pybind11.h>

namespace orvalis_python {

/// Each adds one group of names to the module; OrvalisModule.cpp calls them in dependency order
/// (enumerations first, since the other signatures mention them).
void bindEnums(pybind11::module_& m);
void bindParams(pybind11::module_& m);
void bindMessages(pybind11::module_& m);
void bindTracker(pybind11::module_& m);
void bindGuard(pybind11::module_& m);
void bindTrackerSet(pybind11::module_& m);  // after bindGuard: its signatures mention GuardReason
void bindCvTracker(pybind11::module_& m);
void bindRemote(pybind11::module_& m);  // orvalis.remote, when built with the remote control

}  // namespace orvalis_python
