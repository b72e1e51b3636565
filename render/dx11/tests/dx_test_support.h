// Shared by the back end's tests: a fatal handler that throws, a headless game window for the
// device set-up, and a fixture that brings the layer and the back end back to their defaults.
#pragma once

#include "render/dx11/dx_check.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_render_thread.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/dxgi_config.h"
#include "shim/win32/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace dxtest {

/// What a fatal stop threw.
struct FatalThrown {
    uint32_t code;
    dxgi::HRESULT result;
    std::string name;
    std::string message;
};

inline void ThrowFatal(const DxFatal& fatal) {
    throw FatalThrown{fatal.code, fatal.result, fatal.name != nullptr ? fatal.name : "",
                      fatal.message != nullptr ? fatal.message : ""};
}

inline win32::HWND g_testWindow = nullptr;

inline bool CreateTestWindow(int32_t width, int32_t height) {
    static const bool registered = [] {
        win32::WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &win32::DefWindowProcA;
        windowClass.lpszClassName = "DxTestWindow";
        return win32::RegisterClassA(&windowClass) != 0;
    }();
    if (!registered) return false;
    g_testWindow = win32::CreateWindowA("DxTestWindow", "dx", win32::WS_POPUP, 0, 0, width, height, nullptr,
                                        nullptr, nullptr, nullptr);
    return g_testWindow != nullptr;
}

inline DxWindowServices TestWindowServices() {
    DxWindowServices services{};
    services.create = &CreateTestWindow;
    services.handle = [] { return g_testWindow; };
    services.quitAndDestroy = [] {
        if (g_testWindow != nullptr) win32::DestroyWindow(g_testWindow);
        g_testWindow = nullptr;
    };
    return services;
}

/// Each test starts with the default machine, no saved settings, a throwing fatal handler and
/// no back end; whatever a test leaves up is shut down.
class DxTest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = DxSetFatalHandler(&ThrowFatal);
        d3d11::ResetAdapters();
        d3d11::SetDxgiOptions({});
        d3d11::ResetDiagnostics();
        d3d11::SetDebugMessagePrinting(false);
        DxSetWindowServices(TestWindowServices());
        DxGetSavedDisplay() = {};
        DxSetVSync(true);
        unsetenv("TB_FORCE_NVIDIA_CARD");
    }
    void TearDown() override {
        d3d11::ReleaseHeldCalls(d3d11::Method::kPresent);
        DxShutdown();
        DxGetRenderThread().Reset();
        d3d11::ResetDiagnostics();
        d3d11::ResetAdapters();
        d3d11::SetDxgiOptions({});
        unsetenv("TB_FORCE_NVIDIA_CARD");
        DxSetFatalHandler(previous_);
    }

    DxFatalHandler previous_ = nullptr;
};

} // namespace dxtest
