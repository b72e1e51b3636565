// The window the device benchmarks start the device in: a bare popup of the window shim.
#pragma once

#include "render/dx11/dx_device.h"
#include "shim/win32/window.h"

namespace dxbench {

inline win32::HWND g_window = nullptr;

/// Window services that make the popup on the device's first start.
inline void SetWindowServices() {
    DxWindowServices services{};
    services.create = [](int32_t width, int32_t height) {
        win32::WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &win32::DefWindowProcA;
        windowClass.lpszClassName = "DxBenchWindow";
        win32::RegisterClassA(&windowClass);
        g_window = win32::CreateWindowA("DxBenchWindow", "bench", win32::WS_POPUP, 0, 0, width, height, nullptr,
                                        nullptr, nullptr, nullptr);
        return g_window != nullptr;
    };
    services.handle = [] { return g_window; };
    DxSetWindowServices(services);
}

} // namespace dxbench
