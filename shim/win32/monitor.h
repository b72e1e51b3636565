// Display-monitor handles and the monitor-enumeration callback type. The monitors
// themselves come from the window layer.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

using HMONITOR = struct HMONITOR__*;
using HDC = struct HDC__*;
using LPARAM = intptr_t;
struct RECT;
using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC deviceContext, RECT* rectangle, LPARAM userValue);

} // namespace win32
