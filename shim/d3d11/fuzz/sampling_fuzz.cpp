// Fuzz target: random block bytes through every block decoder, and random texel bytes, sampler
// descriptions and coordinates (NaN, infinities and huge values included) through every read
// of a small texture of a random format and dimension.
#include "shim/d3d11/bc_decode.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/sampling.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace d3d11;

// Uses a fuzz input twice: its first 16 bytes go through the block decoders, then the whole input
// is read again from the start to make a texture, a sampler and four rounds of reads. The settings
// come first; the bytes after them fill the texture and are then taken once more as coordinates.
// Decoded and sampled results are not checked, so what shows a failure is a crash or a hang. One
// device, made on first use, serves all inputs.
ID3D11Device* Device() {
    static ID3D11Device* device = [] {
        SetDebugMessagePrinting(false);
        ID3D11Device* made = nullptr;
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &made,
                          nullptr, nullptr);
        return made;
    }();
    return device;
}

template <class T> void Drop(T* object) {
    if (object != nullptr) object->Release();
}

// Takes bytes from the input, zeros once it runs out.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    template <class T> T Raw() {
        uint8_t bytes[sizeof(T)];
        for (uint8_t& byte : bytes) byte = Byte();
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    // Does not advance the position, so later reads see these bytes again. Once the input is used
    // up it gives a size of 0 and a pointer to the end.
    const uint8_t* Rest(size_t* size) const {
        *size = position_ < size_ ? size_ - position_ : 0;
        return data_ + (position_ < size_ ? position_ : size_);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

constexpr DXGI_FORMAT kFormats[] = {
    DXGI_FORMAT_BC1_UNORM,           DXGI_FORMAT_BC1_UNORM_SRGB,     DXGI_FORMAT_BC2_UNORM,
    DXGI_FORMAT_BC3_UNORM_SRGB,      DXGI_FORMAT_BC4_UNORM,          DXGI_FORMAT_BC4_SNORM,
    DXGI_FORMAT_BC5_UNORM,           DXGI_FORMAT_BC5_SNORM,          DXGI_FORMAT_BC6H_UF16,
    DXGI_FORMAT_BC6H_SF16,           DXGI_FORMAT_BC7_UNORM,          DXGI_FORMAT_BC7_UNORM_SRGB,
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R32_FLOAT,          DXGI_FORMAT_R11G11B10_FLOAT,
    DXGI_FORMAT_R9G9B9E5_SHAREDEXP,  DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R10G10B10A2_UINT,
    DXGI_FORMAT_R8G8_SNORM,          DXGI_FORMAT_B8G8R8A8_UNORM,     DXGI_FORMAT_R32G32B32A32_SINT,
};
constexpr D3D11_FILTER kFilters[] = {
    D3D11_FILTER_MIN_MAG_MIP_POINT,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR,
    D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
    D3D11_FILTER_ANISOTROPIC,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR,
    static_cast<D3D11_FILTER>(0x115), // minimum
    static_cast<D3D11_FILTER>(0x195), // maximum
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
};

// shape modulo 5 picks a 1D array of two (0), a plain 2D texture (1), a 2D array of three (2), a
// volume (3) or a cube (4). A mip count of 0 asks for the full chain: width 8 gives levels of 8,
// 4, 2 and 1. The result is null if the device makes no texture.
ID3D11Resource* MakeTexture(ID3D11Device* device, DXGI_FORMAT format, unsigned shape) {
    const UINT bind = D3D11_BIND_SHADER_RESOURCE;
    switch (shape % 5) {
    case 0: {
        D3D11_TEXTURE1D_DESC desc{8, 0, 2, format, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ID3D11Texture1D* texture = nullptr;
        device->CreateTexture1D(&desc, nullptr, &texture);
        return texture;
    }
    case 3: {
        D3D11_TEXTURE3D_DESC desc{8, 4, 4, 0, format, D3D11_USAGE_DEFAULT, bind, 0, 0};
        ID3D11Texture3D* texture = nullptr;
        device->CreateTexture3D(&desc, nullptr, &texture);
        return texture;
    }
    default: {
        const bool cube = shape % 5 == 4;
        D3D11_TEXTURE2D_DESC desc{8,
                                  8,
                                  0,
                                  cube             ? 6u
                                  : shape % 5 == 2 ? 3u
                                                   : 1u,
                                  format,
                                  {1, 0},
                                  D3D11_USAGE_DEFAULT,
                                  bind,
                                  0,
                                  cube ? UINT{D3D11_RESOURCE_MISC_TEXTURECUBE} : 0};
        ID3D11Texture2D* texture = nullptr;
        device->CreateTexture2D(&desc, nullptr, &texture);
        return texture;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Zeroed first, so an input under 16 bytes leaves a defined tail. BC1 and BC4 blocks are 8
    // bytes long, the others here 16.
    uint8_t block[16] = {};
    std::memcpy(block, data, size < 16 ? size : 16);
    uint8_t rgba[16][4];
    uint8_t values[16];
    int8_t signedValues[16];
    uint16_t halves[16][3];
    DecodeBc1(block, rgba);
    DecodeBc2(block, rgba);
    DecodeBc3(block, rgba);
    DecodeBc4Unorm(block, values);
    DecodeBc4Snorm(block, signedValues);
    DecodeBc6h(block, false, halves);
    DecodeBc6h(block, true, halves);
    DecodeBc7(block, rgba);

    Input input(data, size);
    ID3D11Device* device = Device();
    const DXGI_FORMAT format = kFormats[input.Byte() % (sizeof(kFormats) / sizeof(kFormats[0]))];
    ID3D11Resource* texture = MakeTexture(device, format, input.Byte());
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = kFilters[input.Byte() % (sizeof(kFilters) / sizeof(kFilters[0]))];
    desc.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(1 + input.Byte() % 5);
    desc.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(1 + input.Byte() % 5);
    desc.AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(1 + input.Byte() % 5);
    // -128 to 127 over 8 gives -16 to 15.875, within the range D3D11 allows.
    desc.MipLODBias = static_cast<int8_t>(input.Byte()) / 8.0f;
    desc.MaxAnisotropy = 1 + input.Byte() % 16;
    desc.ComparisonFunc = static_cast<D3D11_COMPARISON_FUNC>(1 + input.Byte() % 8);
    for (float& c : desc.BorderColor) c = input.Raw<float>();
    desc.MinLOD = input.Raw<float>();
    desc.MaxLOD = input.Raw<float>();
    ID3D11SamplerState* sampler = nullptr;
    device->CreateSamplerState(&desc, &sampler);

    // Stays null if there is no texture. The rounds below still run, so each read has to cope with
    // a null view.
    ID3D11ShaderResourceView* view = nullptr;
    if (texture != nullptr) {
        // 33 bytes have been read by now, so a 40-byte input leaves 7 to repeat, and texel byte 9
        // gets rest[2]. With none left, the count test skips the loop and so avoids a modulo by
        // zero.
        size_t count = 0;
        const uint8_t* rest = input.Rest(&count);
        // The texel bytes: the input from here on, repeated over the resource.
        for (size_t i = 0; count != 0 && i < texture->ByteSize(); ++i) texture->Bytes()[i] = rest[i % count];
        device->CreateShaderResourceView(texture, nullptr, &view);
    }
    // A round takes 65 bytes, so four need 260 after the settings; in a shorter input the later
    // values are zeros.
    for (int round = 0; round < 4; ++round) {
        const Texel coords{input.Raw<float>(), input.Raw<float>(), input.Raw<float>(), input.Raw<float>()};
        const Texel ddx{input.Raw<float>(), input.Raw<float>(), input.Raw<float>(), 0.0f};
        const Texel ddy{input.Raw<float>(), input.Raw<float>(), input.Raw<float>(), 0.0f};
        // Division truncates toward zero: -128 gives -8, -1 gives 0 and 127 gives 7, so offsets
        // stay in the -8 to 7 that D3D11 allows.
        const TexelOffset offset{static_cast<int8_t>(input.Byte()) / 16,
                                 static_cast<int8_t>(input.Byte()) / 16,
                                 static_cast<int8_t>(input.Byte()) / 16};
        const float level = input.Raw<float>();
        // Only one read stands among the arguments, since C++ does not fix the order in which
        // arguments are evaluated; level is read beforehand.
        Sample(view, sampler, coords, ddx, ddy, offset, level, input.Raw<float>());
        SampleLevel(view, sampler, coords, level, offset);
        SampleCmp(view, sampler, coords, level, ddx, ddy, offset);
        SampleCmpLevelZero(view, sampler, coords, level, offset);
        Gather(view, sampler, coords, input.Byte() % 5, offset);
        GatherCmp(view, sampler, coords, level, offset);
        CalculateLevelOfDetail(view, sampler, coords, ddx, ddy);
        const int x = input.Raw<int32_t>(), y = input.Raw<int32_t>(), z = input.Raw<int32_t>();
        const int mip = static_cast<int8_t>(input.Byte());
        Load(view, x, y, z, mip, offset);
        // The remainder keeps its sign, so x and y are -15 to 15, z -7 to 7 and mip -4 to 4, both
        // inside the small texture and just outside it: x = -17 gives -1.
        LoadRaw(view, x % 16, y % 16, z % 8, mip % 5, offset);
        // A negative mip wraps to a huge level, -1 becoming 4294967295.
        GetDimensions(view, static_cast<UINT>(mip));
    }
    Drop(view);
    Drop(sampler);
    Drop(texture);
    ClearDebugMessages();
    dxgi::ResetObjectHistory();
    return 0;
}
