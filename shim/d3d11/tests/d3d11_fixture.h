// A device and its immediate context on the default adapter, with clean diagnostics, and checks
// that a test leaves no object of the layers alive.
#pragma once

#include "shim/d3d11/context.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/dxgi_config.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>

#include <vector>

namespace d3d11::testing {

class DeviceTest : public ::testing::Test {
public:
    void SetUp() override {
        ResetDiagnostics();
        SetDebugMessagePrinting(false);
        ResetAdapters();
        liveBefore_ = dxgi::GetLiveObjectCount();
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                    D3D11_SDK_VERSION, &device_, nullptr, &context_),
                  S_OK);
    }

    void TearDown() override {
        for (IUnknown* object : owned_) object->Release();
        owned_.clear();
        if (context_ != nullptr) context_->ClearState();
        if (context_ != nullptr) context_->Release();
        if (device_ != nullptr) device_->Release();
        EXPECT_EQ(dxgi::GetLiveObjectCount(), liveBefore_) << "a test left objects of the layers alive";
        ResetDiagnostics();
        SetDebugMessagePrinting(true);
    }

    /// Releases `object` at tear-down.
    template <class T> T* Own(T* object) {
        if (object != nullptr) owned_.push_back(object);
        return object;
    }

    ID3D11Texture2D* Texture2D(UINT width, UINT height, DXGI_FORMAT format,
                               UINT bind = D3D11_BIND_SHADER_RESOURCE,
                               D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0, UINT mips = 1,
                               UINT slices = 1) {
        D3D11_TEXTURE2D_DESC desc{width, height, mips, slices, format, {1, 0}, usage, bind, cpu, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return Own(texture);
    }

    ID3D11Buffer* Buffer(UINT bytes, UINT bind, D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0,
                         UINT misc = 0, UINT stride = 0, const void* data = nullptr) {
        D3D11_BUFFER_DESC desc{bytes, usage, bind, cpu, misc, stride};
        D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(device_->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, &buffer), S_OK);
        return Own(buffer);
    }

    /// A shader of `type` whose byte code names `cpuProgram` and reads the given vertex inputs.
    std::vector<uint8_t> Bytecode(D3D11_SHADER_VERSION_TYPE type, UINT cpuProgram = 0,
                                  std::vector<const char*> inputs = {}) {
        ShaderProgram program;
        program.type = type;
        program.cpuProgram = cpuProgram;
        program.name = "fixture";
        for (const char* name : inputs) {
            ShaderSignatureEntry entry;
            entry.semanticName = name;
            program.inputs.push_back(entry);
        }
        return WriteShaderBlob(program);
    }
    ID3D11VertexShader* VertexShader(std::vector<const char*> inputs = {}) {
        const std::vector<uint8_t> code = Bytecode(D3D11_SHVER_VERTEX_SHADER, 0, inputs);
        ID3D11VertexShader* shader = nullptr;
        EXPECT_EQ(device_->CreateVertexShader(code.data(), code.size(), nullptr, &shader), S_OK);
        return Own(shader);
    }
    ID3D11PixelShader* PixelShader(UINT cpuProgram = 0) {
        const std::vector<uint8_t> code = Bytecode(D3D11_SHVER_PIXEL_SHADER, cpuProgram);
        ID3D11PixelShader* shader = nullptr;
        EXPECT_EQ(device_->CreatePixelShader(code.data(), code.size(), nullptr, &shader), S_OK);
        return Own(shader);
    }
    ID3D11ComputeShader* ComputeShader(UINT cpuProgram = 0) {
        const std::vector<uint8_t> code = Bytecode(D3D11_SHVER_COMPUTE_SHADER, cpuProgram);
        ID3D11ComputeShader* shader = nullptr;
        EXPECT_EQ(device_->CreateComputeShader(code.data(), code.size(), nullptr, &shader), S_OK);
        return Own(shader);
    }
    template <class View, class Create> View* MakeView(Create create) {
        View* view = nullptr;
        EXPECT_EQ(create(&view), S_OK);
        return Own(view);
    }

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;

private:
    std::vector<IUnknown*> owned_;
    size_t liveBefore_ = 0;
};

} // namespace d3d11::testing
