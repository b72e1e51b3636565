// Path and error helpers shared by the file calls of this layer.
#pragma once

#include "shim/win32/types.h"

#include <cstddef>

namespace win32::detail {

constexpr size_t kMaxSystemPath = 4096;

/// The path with '/' separators; false (last error set) when it is null, empty or does not fit.
bool ToSystemPath(const char* path, char (&out)[kMaxSystemPath]);

/// Sets the last error a file call reports for an errno value.
void SetLastErrorFromErrno(int error);

} // namespace win32::detail
