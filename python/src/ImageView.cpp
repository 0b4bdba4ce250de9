/*
 * Checks a numpy array against a pixel format and describes it as a Frame without copying pixels.
 * viewImage derives the layout from the format and the frame's dimensions from the array's shape,
 * then points the Frame at the array's memory if it is C-contiguous. Otherwise it leaves the data
 * pointer null and fills a StridedPixels, from which copyPixels later writes the same bytes in
 * order into a buffer of the caller. Both borrow the array's memory, so the array must stay alive
 * until they are done with.
 */
#include "ImageView.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace py = pybind11;

namespace orvalis_python {

using mq::video::Fourcc;

namespace {

// Groups the formats by the array shape they need; the order of colours or planes within a group
// makes no difference to the checks here.
enum class Layout { ThreeBytes, Gray, Chroma420, PixelPairs };

// Returns false for the compressed formats and for unknown codes, and then leaves `layout` as it
// was.
bool layoutOf(Fourcc fourcc, Layout& layout) {
    switch (fourcc) {
        case Fourcc::RGB3:
        case Fourcc::BGR3:
        case Fourcc::YUV3: layout = Layout::ThreeBytes; return true;
        case Fourcc::GRAY: layout = Layout::Gray; return true;
        case Fourcc::NV12:
        case Fourcc::NV21:
        case Fourcc::YU12:
        case Fourcc::YV12: layout = Layout::Chroma420; return true;
        case Fourcc::YUYV:
        case Fourcc::UYVY: layout = Layout::PixelPairs; return true;
        default: return false;
    }
}

std::string lettersOf(Fourcc fourcc) {
    const auto code = static_cast<uint32_t>(fourcc);
    std::string letters;
    // The first letter sits in the lowest byte, so the shifts 0, 8, 16 and 24 give the letters in
    // reading order.
    for (int shift = 0; shift < 32; shift += 8) letters += static_cast<char>((code >> shift) & 0xFF);
    return letters;
}

const char* expectedShape(Layout layout) {
    switch (layout) {
        case Layout::ThreeBytes: return "(height, width, 3)";
        case Layout::Gray: return "(height, width)";
        case Layout::Chroma420: return "(height + height // 2, width): the luma rows, then the chroma rows";
        case Layout::PixelPairs: return "(height, 2 * width): 4 bytes per pair of pixels";
    }
    // Each layout returns inside the switch; this line covers a value outside the enumeration.
    return "";
}

std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        text += (axis ? ", " : "") + std::to_string(array.shape(axis));
    }
    // One dimension is printed with a trailing comma, as Python writes such a tuple: (5,).
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// Marked noreturn because callers go on after it as if the array had passed the check.
[[noreturn]] void refuse(Fourcc fourcc, Layout layout, const std::string& found) {
    throw py::value_error(lettersOf(fourcc) + " image: expected a uint8 numpy array of shape " +
                          expectedShape(layout) + "; got " + found);
}

// Frame dimensions from the array's shape by the format's layout; false when the shape is not
// that of any frame of the format.
bool dimensionsOf(const py::array& array, Layout layout, uint64_t& width, uint64_t& height) {
    const py::ssize_t ndim = array.ndim();
    if (layout == Layout::ThreeBytes) {
        if (ndim != 3 || array.shape(2) != 3) return false;
        height = static_cast<uint64_t>(array.shape(0));
        width = static_cast<uint64_t>(array.shape(1));
        return true;
    }
    if (ndim != 2) return false;
    const auto rows = static_cast<uint64_t>(array.shape(0));
    const auto columns = static_cast<uint64_t>(array.shape(1));
    switch (layout) {
        case Layout::Gray:
            height = rows;
            width = columns;
            return true;
        case Layout::Chroma420:
            // rows = h + h / 2 has a solution for every rows except 2 modulo 3: h = rows - rows / 3.
            if (rows % 3 == 2) return false;
            // An array of 720 rows gives 720 - 240 = 480 luma rows, followed by 240 chroma rows.
            // An odd height works too: 721 rows give 481, and 481 / 2 rounds down to 240. With 5
            // rows there is no solution, since a height of 3 needs 4 rows and a height of 4 needs
            // 6.
            height = rows - rows / 3;
            width = columns;
            return true;
        case Layout::PixelPairs:
            if (columns % 2 != 0) return false;
            height = rows;
            width = columns / 2;
            return true;
        // Handled before the switch and listed here so that the switch names every layout.
        case Layout::ThreeBytes: break;
    }
    return false;
}

}  // namespace

void viewImage(const py::handle& image, Fourcc fourcc, mq::video::Frame& view, StridedPixels& copyFrom) {
    Layout layout{};
    if (!layoutOf(fourcc, layout)) {
        throw py::value_error("fourcc " + lettersOf(fourcc) + ": process takes the uncompressed formats " +
                              std::string(kProcessFormats));
    }
    if (!py::isinstance<py::array>(image)) {
        throw py::type_error(lettersOf(fourcc) + " image: expected a numpy array, got " +
                             std::string(py::str(image.get_type().attr("__name__"))));
    }
    const auto array = py::reinterpret_borrow<py::array>(image);
    // Kind 'u' with one byte per item is uint8 alone; bool and int8 arrays also have one-byte
    // items but are of another kind.
    if (array.dtype().kind() != 'u' || array.itemsize() != 1) {
        refuse(fourcc, layout, "dtype " + std::string(py::str(array.dtype())));
    }
    uint64_t width = 0;
    uint64_t height = 0;
    if (!dimensionsOf(array, layout, width, height)) refuse(fourcc, layout, "shape " + shapeText(array));

    constexpr uint64_t kFrameLimit = std::numeric_limits<uint32_t>::max();
    const auto bytes = static_cast<uint64_t>(array.nbytes());
    // Done in 64 bits, before the casts to the Frame's 32-bit fields could cut a value short. The
    // sides are tested as well as the byte count, because an array with a zero side has 0 bytes
    // however long its other side is.
    if (width > kFrameLimit || height > kFrameLimit || bytes > kFrameLimit) {
        refuse(fourcc, layout, "shape " + shapeText(array) + ", more than a frame can hold (4294967295 bytes)");
    }

    // Cleared first, so that a description left from an earlier image cannot be taken for this
    // one.
    copyFrom = StridedPixels{};
    view.fourcc = fourcc;
    // An empty array is no error here: it becomes a frame of 0 x 0 with no data, even if one of
    // its sides is not zero.
    if (width == 0 || height == 0) {
        view.width = 0;
        view.height = 0;
        view.size = 0;
        view.data = nullptr;
    } else {
        view.width = static_cast<uint32_t>(width);
        view.height = static_cast<uint32_t>(height);
        view.size = static_cast<uint32_t>(bytes);
        // The tracker only reads a frame, so read-only arrays (np.frombuffer of bytes) are fine.
        const auto* origin = static_cast<const uint8_t*>(array.data());
        if (array.flags() & py::array::c_style) {
            view.data = const_cast<uint8_t*>(origin);
        } else {
            // A null pointer together with a non-zero size marks pixels that still have to be
            // copied. The buffer given to copyPixels needs view.size bytes.
            view.data = nullptr;
            copyFrom.origin = origin;
            // These are the array's rows and not the frame's height: an NV12 image of height 480
            // has 720 rows, and the chroma rows must be copied too.
            copyFrom.rows = array.shape(0);
            copyFrom.columns = array.shape(1);
            copyFrom.channels = array.ndim() == 3 ? array.shape(2) : 1;
            copyFrom.rowStride = array.strides(0);
            copyFrom.columnStride = array.strides(1);
            // A two-dimensional array has no third stride; 1 makes the packed-row test in
            // copyPixels depend on the column stride alone.
            copyFrom.channelStride = array.ndim() == 3 ? array.strides(2) : 1;
        }
    }
    // The memory belongs to numpy, so the Frame must not free it.
    view.ownsData = false;
}

// Works on plain pointers and numbers and calls nothing from Python, so it does not need the GIL
// as long as the array is kept alive. The destination must hold rows * columns * channels bytes.
void copyPixels(const StridedPixels& source, uint8_t* destination) {
    const auto rowBytes = static_cast<std::size_t>(source.columns * source.channels);
    // A region of a C-contiguous image (a cropped view) keeps every row contiguous.
    const bool packedRows = source.channelStride == 1 && source.columnStride == source.channels;
    for (py::ssize_t row = 0; row < source.rows; ++row, destination += rowBytes) {
        // The stride is signed and `origin` is the first row as Python sees it, so in an image
        // flipped top to bottom this steps backwards through memory.
        const uint8_t* from = source.origin + row * source.rowStride;
        if (packedRows) {
            std::memcpy(destination, from, rowBytes);
            continue;
        }
        uint8_t* to = destination;
        // The slow path gathers single bytes, for example from a mirrored BGR image with a column
        // stride of -3 or a channel-reversed one with a channel stride of -1.
        for (py::ssize_t column = 0; column < source.columns; ++column) {
            const uint8_t* pixel = from + column * source.columnStride;
            for (py::ssize_t channel = 0; channel < source.channels; ++channel) *to++ = pixel[channel * source.channelStride];
        }
    }
}

}  // namespace orvalis_python
