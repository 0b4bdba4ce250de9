#include "ByteView.h"

#include <climits>

namespace py = pybind11;

namespace orvalis_python {

ByteView::ByteView(const py::buffer& source) {
    if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_SIMPLE) != 0) {
        PyErr_Clear();
        throw py::value_error("expected a contiguous bytes-like object (bytes, bytearray, memoryview)");
    }
}

ByteView::~ByteView() { PyBuffer_Release(&view); }

const uint8_t* ByteView::data() const { return static_cast<const uint8_t*>(view.buf); }

// Capping at INT_MAX keeps every answer of the message decoders: a record message ignores bytes
// after its last field, and a command message of more than 19 bytes is invalid either way.
int ByteView::size() const { return view.len > INT_MAX ? INT_MAX : static_cast<int>(view.len); }

}  // namespace orvalis_python
