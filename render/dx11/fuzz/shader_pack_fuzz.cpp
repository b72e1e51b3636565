// Fuzz target: a shader pack as it arrives from the package folder, through the pack reader,
// registration with a shader queue, and the build of every registered shader (decompression,
// object creation, reflection) on a headless device.
#include "render/dx11/dx_shader.h"
#include "render/dx11/dx_shader_cache.h"
#include "shim/d3d11/diagnostics.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

d3d11::ID3D11Device* FuzzDevice() {
    static d3d11::ID3D11Device* device = [] {
        d3d11::SetDebugMessagePrinting(false);
        d3d11::ID3D11Device* made = nullptr;
        d3d11::D3D11CreateDevice(nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                 d3d11::D3D11_SDK_VERSION, &made, nullptr, nullptr);
        return made;
    }();
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DxShaderPackInfo info{};
    std::vector<DxShaderPackEntry> entries;
    if (DxParseShaderPack(data, size, &info, &entries) != eDxPackResult::kOk) return 0;
    // One queue for every run: its worker buffer is made once.
    static DxShaderQueue queue;
    if (!queue.StaticsMade()) queue.SetupStatics(1);
    queue.SetDevice(FuzzDevice());
    for (const DxShaderPackEntry& entry : entries) {
        DxShaderNode* node = queue.Insert(entry.kind, entry.key, entry.data, entry.compressedSize, entry.size);
        queue.AddRef(node);
    }
    while (queue.BuildOne(0)) {
    }
    queue.Reset();
    return 0;
}
