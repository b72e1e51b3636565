// Labels of system objects: 56 bytes, at most 55 characters kept, always terminated.
#pragma once

#include <cstring>

template <size_t N> inline void CopyLabel(char (&label)[N], const char* text) {
    static_assert(N > 0);
    size_t length = text != nullptr ? strnlen(text, N - 1) : 0;
    if (length > 0) std::memcpy(label, text, length);
    label[length] = '\0';
}
