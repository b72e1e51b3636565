// Reference counts, interface versions, object records and the leak report.
#include "shim/d3d11/tests/d3d11_fixture.h"

namespace d3d11::testing {
namespace {

TEST_F(DeviceTest, LaterInterfaceVersionsAreTheSameObjectSharingOneCount) {
    ID3D11Device3* device3 = nullptr;
    ASSERT_EQ(device_->QueryInterface(&device3), S_OK);
    EXPECT_EQ(static_cast<ID3D11Device*>(device3), device_);
    EXPECT_EQ(device_->ExternalRefs(), 2u);

    dxgi::IDXGIDevice1* dxgiDevice = nullptr;
    ASSERT_EQ(device3->QueryInterface(&dxgiDevice), S_OK);
    EXPECT_EQ(device_->ExternalRefs(), 3u);
    UINT latency = 0;
    EXPECT_EQ(dxgiDevice->GetMaximumFrameLatency(&latency), S_OK);
    EXPECT_EQ(latency, 3u);
    EXPECT_EQ(dxgiDevice->SetMaximumFrameLatency(2), S_OK);
    EXPECT_EQ(dxgiDevice->SetMaximumFrameLatency(17), dxgi::DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(dxgiDevice->GetMaximumFrameLatency(&latency), S_OK);
    EXPECT_EQ(latency, 2u);
    dxgi::IDXGIAdapter* adapter = nullptr;
    ASSERT_EQ(dxgiDevice->GetAdapter(&adapter), S_OK);
    EXPECT_EQ(adapter, device_->Adapter());
    adapter->Release();
    // Going back from the facet gives the device itself.
    ID3D11Device* back = nullptr;
    ASSERT_EQ(dxgiDevice->QueryInterface(&back), S_OK);
    EXPECT_EQ(back, device_);
    back->Release();
    dxgiDevice->Release();
    device3->Release();
    EXPECT_EQ(device_->ExternalRefs(), 1u);

    ID3D11DeviceContext1* context1 = nullptr;
    ASSERT_EQ(context_->QueryInterface(&context1), S_OK);
    EXPECT_EQ(static_cast<ID3D11DeviceContext*>(context1), context_);
    ID3DUserDefinedAnnotation* annotation = nullptr;
    ASSERT_EQ(context1->QueryInterface(&annotation), S_OK);
    EXPECT_EQ(context_->ExternalRefs(), 3u);
    EXPECT_EQ(annotation->BeginEvent(u"frame"), -1); // no capture tool is attached
    EXPECT_EQ(annotation->EndEvent(), -1);
    EXPECT_EQ(CallCount(Method::kBeginEvent), 1u);
    annotation->Release();
    context1->Release();

    dxgi::IDXGIFactory1* notAnInterface = reinterpret_cast<dxgi::IDXGIFactory1*>(1);
    EXPECT_EQ(device_->QueryInterface(&notAnInterface), E_NOINTERFACE);
    EXPECT_EQ(notAnInterface, nullptr);
}

TEST_F(DeviceTest, AViewKeepsItsResourceAndTheRecordNamesThePresentOfDeath) {
    D3D11_TEXTURE2D_DESC desc{
        4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
        0, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device_->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    const uint64_t textureId = texture->LayerId();
    EXPECT_EQ(texture->Release(), 0u);

    dxgi::ObjectRecord record{};
    ASSERT_TRUE(dxgi::FindObjectRecord(textureId, &record));
    EXPECT_TRUE(record.alive);
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    EXPECT_EQ(resource->LayerId(), textureId);
    resource->Release();

    dxgi::AdvancePresentIndex();
    const uint64_t present = dxgi::CurrentPresentIndex();
    view->Release();
    ASSERT_TRUE(dxgi::FindObjectRecord(textureId, &record));
    EXPECT_FALSE(record.alive);
    EXPECT_EQ(record.diedPresent, present);
    EXPECT_EQ(record.diedThread, dxgi::CallingThreadIndex());
}

TEST_F(DeviceTest, BoundObjectsLiveUntilTheContextLetsGo) {
    D3D11_BLEND_DESC desc{};
    desc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    ID3D11BlendState* blend = nullptr;
    ASSERT_EQ(device_->CreateBlendState(&desc, &blend), S_OK);
    context_->OMSetBlendState(blend, nullptr, D3D11_DEFAULT_SAMPLE_MASK);
    const uint64_t id = blend->LayerId();
    EXPECT_EQ(blend->Release(), 0u);
    dxgi::ObjectRecord record{};
    ASSERT_TRUE(dxgi::FindObjectRecord(id, &record));
    EXPECT_TRUE(record.alive);
    context_->ClearState();
    ASSERT_TRUE(dxgi::FindObjectRecord(id, &record));
    EXPECT_FALSE(record.alive);
}

TEST(D3D11Device, TheLastDeviceReleaseReportsTheObjectsStillAlive) {
    ResetDiagnostics();
    SetDebugMessagePrinting(false);
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device, nullptr, &context),
              S_OK);
    D3D11_BUFFER_DESC desc{256, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* leaked = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &leaked), S_OK);
    const UINT stride = 16;
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &leaked, &stride, &offset);
    context->Release();
    device->Release();

    // The bindings of the context nobody holds went with the device's last reference; the buffer
    // the test still holds is reported.
    const std::vector<dxgi::LeakEntry> report = GetLastLeakReport();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].id, leaked->LayerId());
    EXPECT_EQ(report[0].kind, ObjectKind::kBuffer);
    EXPECT_EQ(report[0].refs, 1u);
    EXPECT_EQ(report[0].internalRefs, 0u);
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kWarning), 1u);

    // The device lives on until its last child goes.
    ID3D11Device* owner = nullptr;
    leaked->GetDevice(&owner);
    ASSERT_NE(owner, nullptr);
    owner->Release();
    EXPECT_EQ(GetLastLeakReport().size(), 1u); // releasing it again reported the same buffer
    leaked->Release();
    EXPECT_EQ(dxgi::GetLiveObjectCount(), 0u);
    SetDebugMessagePrinting(true);
}

} // namespace
} // namespace d3d11::testing
