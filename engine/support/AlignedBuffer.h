#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mq {
namespace ostrel {

/// A fixed-size array allocated once on a 64-byte boundary, so that transforms and
/// vectorised loops see the same alignment for every buffer. Contents are not initialised.
template <typename T>
class AlignedBuffer {
public:
    static constexpr std::size_t kAlignment = 64;

    explicit AlignedBuffer(std::size_t count) : count_(count) {
        std::size_t bytes = (count * sizeof(T) + kAlignment - 1) / kAlignment * kAlignment;
        data_ = static_cast<T*>(std::aligned_alloc(kAlignment, bytes));
        if (data_ == nullptr) throw std::bad_alloc();
    }
    ~AlignedBuffer() { std::free(data_); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    T* get() { return data_; }
    const T* get() const { return data_; }
    operator T*() { return data_; }
    operator const T*() const { return data_; }
    std::size_t count() const { return count_; }
    /// Zeroes elements begin .. end - 1.
    void zero(std::size_t begin, std::size_t end) { std::memset(data_ + begin, 0, (end - begin) * sizeof(T)); }

private:
    T* data_;
    std::size_t count_;
};

}  // namespace ostrel
}  // namespace mq
