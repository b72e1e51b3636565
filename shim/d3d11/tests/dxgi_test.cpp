#include "shim/d3d11/adapter_settings.h"
#include "shim/d3d11/dxgi.h"

#include <gtest/gtest.h>

namespace {

TEST(Dxgi, TheConfiguredAdaptersAreEnumeratedInOrder) {
    const d3d11::AdapterConfig adapters[] = {
        {"first", 0x10DE, 1ull << 33, 1ull << 34},
        {"second", 0x8086, 128 << 20, 1ull << 32, false},
    };
    d3d11::SetAdapters(adapters, 2);
    dxgi::IDXGIFactory1* factory = nullptr;
    ASSERT_EQ(dxgi::CreateDXGIFactory1(&factory), dxgi::S_OK);
    dxgi::IDXGIAdapter1* list[4] = {};
    ASSERT_EQ(Dx_EnumerateAdapters(factory, list, 4), 2);
    dxgi::DXGI_ADAPTER_DESC1 desc;
    ASSERT_EQ(list[0]->GetDesc1(&desc), dxgi::S_OK);
    EXPECT_EQ(desc.VendorId, 0x10DEu);
    EXPECT_EQ(desc.DedicatedVideoMemory, 1ull << 33);
    EXPECT_EQ(desc.Description[0], u'f');
    EXPECT_NE(list[1]->GetDesc1(&desc), dxgi::S_OK); // an unreadable description
    dxgi::IDXGIAdapter1* past = list[0];
    EXPECT_EQ(factory->EnumAdapters1(2, &past), dxgi::DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(past, nullptr);
    for (int i = 0; i < 2; ++i) list[i]->Release();
    factory->Release();
    EXPECT_EQ(dxgi::GetLiveObjectCount(), 0u);

    d3d11::ResetAdapters();
    EXPECT_EQ(d3d11::GetAdapterCount(), 1);
    EXPECT_EQ(Dx_GetAdapterSettings()->adapterSetting, 3);
}

} // namespace
