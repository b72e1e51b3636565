// The movement fuzz targets' reader of their input: values taken in order, the bytes past the
// end reading as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace movefuzz {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <class T> T Take() {
        T value{};
        const size_t n = sizeof(T) < size - at ? sizeof(T) : size - at;
        if (at < size) std::memcpy(&value, data + at, n);
        at += n;
        return value;
    }
};

} // namespace movefuzz
