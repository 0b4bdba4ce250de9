#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

namespace orvalis_python {

/// A contiguous read-only view of a bytes-like object (bytes, bytearray, memoryview, a uint8
/// array), held for the lifetime of this object.
class ByteView {
public:
    /// Raises ValueError when the object's bytes are not contiguous.
    explicit ByteView(const pybind11::buffer& source);
    ~ByteView();
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;

    const uint8_t* data() const;
    /// The byte count for the library's int-sized message operations.
    int size() const;

private:
    Py_buffer view;
};

}  // namespace orvalis_python
