// The context's data operations move real bytes: updates, copies, maps and clears on every
// resource dimension and a compressed format, with the device's rules on what it refuses.
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <cstring>
#include <functional>

namespace d3d11::testing {
namespace {

// Checks the bytes a resource holds after context calls, reading them back through a staging copy
// and Map or straight from the resource's own accessors. In the round-trip test a Shape goes to
// Make, which derives every subresource's bytes from Pattern, and ReadBack returns rows that are
// compared with Pattern again. The device and context come from the DeviceTest fixture, and
// several tests walk a table of cases. Refused calls are judged by their result, by the bytes left
// behind and by a count of error messages, so adding or removing a refused call in a test also
// changes the count it expects.
struct Shape {
    const char* what;
    D3D11_RESOURCE_DIMENSION dimension;
    // Dimensions a texture type lacks must be 1, because Make multiplies rows and depth into the
    // initial data size for every type. The 3D description has no array size, so a 3D shape also
    // needs slices to be 1.
    UINT width, height, depth, mips, slices;
    DXGI_FORMAT format;
};

// The step of 7 is odd, so the values run through all 256 bytes before they repeat, and a shifted
// row or pitch shows up as a mismatch. The subresource term tells mips and slices apart: byte 2 of
// subresource 1 is 31 + 14 + 1 = 46, while byte 2 of subresource 0 is 15.
uint8_t Pattern(UINT subresource, size_t index) {
    return static_cast<uint8_t>(subresource * 31 + index * 7 + 1);
}

// A resource of `shape`, with its initial bytes following Pattern when `data` is set.
ID3D11Resource* Make(ID3D11Device* device, const Shape& shape, D3D11_USAGE usage, UINT bind, UINT cpu,
                     bool data) {
    // Owns the memory that the entries of `initial` point into, so it has to live until the Create
    // call below has returned.
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<D3D11_SUBRESOURCE_DATA> initial;
    // Slices outside and mips inside gives the order of D3D11CalcSubresource, mip + slice * mips,
    // so the position in `initial` equals the subresource number. With 3 mips, slice 1 mip 0 is
    // subresource 3 and also the fourth entry pushed.
    for (UINT slice = 0; slice < shape.slices; ++slice) {
        for (UINT mip = 0; mip < shape.mips; ++mip) {
            const UINT subresource = D3D11CalcSubresource(mip, slice, shape.mips);
            // Row bytes and row count come from the format helpers rather than from texels, since
            // a compressed format stores rows of blocks: a 16x8 BC1 mip is 2 rows of 4 blocks, 32
            // bytes each.
            const UINT row = FormatRowBytes(shape.format, MipExtent(shape.width, mip));
            const UINT rows = FormatRowCount(shape.format, MipExtent(shape.height, mip));
            const UINT depth = MipExtent(shape.depth, mip);
            std::vector<uint8_t> block(static_cast<size_t>(row) * rows * depth);
            for (size_t i = 0; i < block.size(); ++i) block[i] = Pattern(subresource, i);
            bytes.push_back(std::move(block));
            // The pointer is taken after the move into `bytes`. Later growth of `bytes` moves the
            // inner vectors without moving their heap storage, so pointers stored earlier stay
            // valid.
            initial.push_back({bytes.back().data(), row, row * rows});
        }
    }
    const D3D11_SUBRESOURCE_DATA* init = data ? initial.data() : nullptr;
    ID3D11Resource* resource = nullptr;
    if (shape.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D) {
        D3D11_TEXTURE1D_DESC desc{shape.width, shape.mips, shape.slices, shape.format, usage, bind, cpu, 0};
        ID3D11Texture1D* texture = nullptr;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void. On a failed creation the caller sees the problem through its own null check.
        EXPECT_EQ(device->CreateTexture1D(&desc, init, &texture), S_OK) << shape.what;
        resource = texture;
    } else if (shape.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
        D3D11_TEXTURE2D_DESC desc{shape.width, shape.height, shape.mips, shape.slices, shape.format,
                                  {1, 0},      usage,        bind,       cpu,          0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, init, &texture), S_OK) << shape.what;
        resource = texture;
    } else {
        D3D11_TEXTURE3D_DESC desc{shape.width, shape.height, shape.depth, shape.mips, shape.format,
                                  usage,       bind,         cpu,         0};
        ID3D11Texture3D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture3D(&desc, init, &texture), S_OK) << shape.what;
        resource = texture;
    }
    return resource;
}

// Reads a subresource through Map with tight rows.
std::vector<uint8_t> ReadBack(ID3D11DeviceContext* context, ID3D11Resource* staging, UINT subresource) {
    // The layout gives the shape of the result, while the pitches reported by Map are used just to
    // walk the source. The caller indexes the result as one run of bytes against Pattern, so its
    // comparison also requires layout.rowPitch to be the unpadded row size that Make used.
    const SubresourceLayout& layout = *staging->Layout(subresource);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging, subresource, D3D11_MAP_READ, 0, &mapped), S_OK);
    std::vector<uint8_t> bytes(layout.size);
    // The destination row is (z * rows + row) * rowPitch, with no gap between rows or depth
    // slices. The source is stepped by the mapped pitches, which the API allows to be larger than
    // the data in a row.
    for (UINT z = 0; z < layout.depth; ++z)
        for (UINT row = 0; row < layout.rows; ++row)
            std::memcpy(&bytes[(static_cast<size_t>(z) * layout.rows + row) * layout.rowPitch],
                        static_cast<uint8_t*>(mapped.pData) + z * mapped.DepthPitch + row * mapped.RowPitch,
                        layout.rowPitch);
    context->Unmap(staging, subresource);
    return bytes;
}

TEST_F(DeviceTest, BytesRoundTripThroughEveryTextureDimension) {
    // Between them the shapes cover subresource numbering over slices and mips (3 mips by 2 slices
    // is 6), a depth that shrinks with the mip, and a format whose rows are blocks.
    const Shape shapes[] = {
        {"1D array", D3D11_RESOURCE_DIMENSION_TEXTURE1D, 16, 1, 1, 3, 2, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"2D array", D3D11_RESOURCE_DIMENSION_TEXTURE2D, 8, 4, 1, 3, 2, DXGI_FORMAT_R16G16_FLOAT},
        {"3D", D3D11_RESOURCE_DIMENSION_TEXTURE3D, 4, 4, 4, 2, 1, DXGI_FORMAT_R32_FLOAT},
        {"2D BC1", D3D11_RESOURCE_DIMENSION_TEXTURE2D, 16, 8, 1, 2, 1, DXGI_FORMAT_BC1_UNORM},
    };
    for (const Shape& shape : shapes) {
        ID3D11Resource* source =
            Own(Make(device_, shape, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, true));
        ID3D11Resource* staging = Own(Make(device_, shape, D3D11_USAGE_STAGING, 0,
                                           D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, false));
        ASSERT_TRUE(source != nullptr && staging != nullptr) << shape.what;
        // A default-usage resource cannot be mapped for reading here, as the Map test below
        // requires, so its contents are checked through a staging resource of the same shape.
        context_->CopyResource(staging, source);
        for (UINT s = 0; s < source->SubresourceCount(); ++s) {
            const std::vector<uint8_t> bytes = ReadBack(context_, staging, s);
            for (size_t i = 0; i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], Pattern(s, i)) << shape.what << " subresource " << s << " byte " << i;
        }

        // An update of the top-left 4x4 (one block of BC1) of the last subresource, then a
        // region copy of it into the staging resource.
        const UINT last = source->SubresourceCount() - 1;
        const SubresourceLayout& layout = *source->Layout(last);
        // Small last mips are narrower than the 4x4 update, so the box is clamped to them: the 8x4
        // array ends in a 2x1 mip, which is overwritten whole. The last BC1 mip is 8x4, two blocks
        // in one row, so the update takes the first 8 bytes and the other 8 must keep the pattern.
        const UINT height = std::min<UINT>(layout.height, 4);
        const D3D11_BOX box{0, 0, 0, std::min<UINT>(layout.width, 4), height, 1};
        const UINT boxRow = FormatRowBytes(shape.format, box.right);
        const UINT boxRows = FormatRowCount(shape.format, box.bottom);
        const std::vector<uint8_t> update(static_cast<size_t>(boxRow) * boxRows, 0xAB);
        context_->UpdateSubresource(source, last, &box, update.data(), boxRow, boxRow * boxRows);
        context_->CopySubresourceRegion(staging, last, 0, 0, 0, source, last, nullptr);
        const std::vector<uint8_t> bytes = ReadBack(context_, staging, last);
        // The box is one deep, and the loop looks at the first depth slice alone. `inside` is
        // worked out in bytes and block rows, the units of boxRow and boxRows, so the same test
        // serves compressed and plain formats.
        for (UINT row = 0; row < layout.rows; ++row)
            for (UINT x = 0; x < layout.rowPitch; ++x) {
                const size_t at = static_cast<size_t>(row) * layout.rowPitch + x;
                const bool inside = row < boxRows && x < boxRow;
                ASSERT_EQ(bytes[at], inside ? 0xAB : Pattern(last, at))
                    << shape.what << " row " << row << " x " << x;
            }
    }
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kError), 0u);
}

TEST_F(DeviceTest, ClearsWriteTheEncodingOfTheViewFormat) {
    struct Case {
        // The expected bytes are in memory order, lowest address first, and `bytes` limits the
        // comparison to the size of one element.
        DXGI_FORMAT format;
        float color[4];
        uint8_t expected[8];
        UINT bytes;
    };
    // Worked values: 0.5 in 8-bit UNORM is 127.5, rounded to 0x80. The sRGB row encodes 0.5 red as
    // 0xBC but keeps alpha linear at 0x80. For R10G10B10A2, red 1023, blue 512 << 20 and alpha 3
    // << 30 add up to 0xE00003FF. For R11G11B10, 1.0 is 15 << 6 in red and (15 << 5) << 22 in
    // blue, giving 0x780003C0. SNORM -1 is -127, or 0x81, not 0x80.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, {1.0f, 0.5f, 0.0f, 1.0f}, {0xFF, 0x80, 0x00, 0xFF}, 4},
        {DXGI_FORMAT_B8G8R8A8_UNORM, {1.0f, 0.5f, 0.0f, 1.0f}, {0x00, 0x80, 0xFF, 0xFF}, 4},
        {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {0.5f, 0.0f, 1.0f, 0.5f}, {0xBC, 0x00, 0xFF, 0x80}, 4},
        {DXGI_FORMAT_R10G10B10A2_UNORM, {1.0f, 0.0f, 0.5f, 1.0f}, {0xFF, 0x03, 0x00, 0xE0}, 4},
        {DXGI_FORMAT_R11G11B10_FLOAT, {1.0f, 0.0f, 1.0f, 0.0f}, {0xC0, 0x03, 0x00, 0x78}, 4},
        {DXGI_FORMAT_R16G16B16A16_FLOAT,
         {1.0f, -2.0f, 0.0f, 0.5f},
         {0x00, 0x3C, 0x00, 0xC0, 0, 0, 0x00, 0x38},
         8},
        {DXGI_FORMAT_R32_UINT, {7.0f, 0, 0, 0}, {7, 0, 0, 0}, 4},
        {DXGI_FORMAT_R8_SNORM, {-1.0f, 0, 0, 0}, {0x81}, 1},
    };
    for (const Case& c : cases) {
        ID3D11Texture2D* texture = Texture2D(3, 2, c.format, D3D11_BIND_RENDER_TARGET);
        ID3D11RenderTargetView* view = nullptr;
        ASSERT_EQ(device_->CreateRenderTargetView(texture, nullptr, &view), S_OK);
        Own(view);
        context_->ClearRenderTargetView(view, c.color);
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 3; ++x)
                ASSERT_EQ(std::memcmp(texture->ElementAt(0, x, y, 0), c.expected, c.bytes), 0)
                    << "format " << c.format << " texel " << x << "," << y;
    }

    // A view of one slice clears only that slice.
    ID3D11Texture2D* array =
        Texture2D(2, 2, DXGI_FORMAT_R8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 1, 2);
    D3D11_RENDER_TARGET_VIEW_DESC one{DXGI_FORMAT_R8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, {}};
    // Mip 0, first slice 1, one slice. With a single mip per slice, slice 1 is subresource 1, the
    // first argument of ElementAt below.
    one.Texture2DArray = {0, 1, 1};
    ID3D11RenderTargetView* slice = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(array, &one, &slice), S_OK);
    Own(slice);
    const float white[4] = {1, 1, 1, 1};
    context_->ClearRenderTargetView(slice, white);
    EXPECT_EQ(*array->ElementAt(0, 1, 1, 0), 0);
    EXPECT_EQ(*array->ElementAt(1, 1, 1, 0), 0xFF);
}

TEST_F(DeviceTest, DepthStencilAndUnorderedAccessClearsKeepTheOtherParts) {
    ID3D11Texture2D* depth = Texture2D(2, 2, DXGI_FORMAT_R24G8_TYPELESS, D3D11_BIND_DEPTH_STENCIL);
    D3D11_DEPTH_STENCIL_VIEW_DESC desc{DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_DSV_DIMENSION_TEXTURE2D, 0, {}};
    ID3D11DepthStencilView* writable = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilView(depth, &desc, &writable), S_OK);
    Own(writable);
    desc.Flags = D3D11_DSV_READ_ONLY_DEPTH;
    ID3D11DepthStencilView* readOnly = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilView(depth, &desc, &readOnly), S_OK);
    Own(readOnly);
    // Reads the packed texel (1, 1) afresh at each call: depth is the low 24 bits and stencil the
    // top 8. Full depth with stencil 0x7F is therefore 0x7FFFFFFF, and clearing the depth alone
    // leaves 0x7F000000.
    auto word = [&] {
        uint32_t value;
        std::memcpy(&value, depth->ElementAt(0, 1, 1, 0), 4);
        return value;
    };
    context_->ClearDepthStencilView(writable, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0x7F);
    EXPECT_EQ(word(), 0x7FFFFFFFu);
    context_->ClearDepthStencilView(writable, D3D11_CLEAR_DEPTH, 0.0f, 0);
    EXPECT_EQ(word(), 0x7F000000u);
    // A read-only view clears only its writable part: the stencil.
    context_->ClearDepthStencilView(readOnly, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0x01);
    // The depth is still 0 from the clear before. Had the read-only part been written too, the
    // word would be 0x01FFFFFF.
    EXPECT_EQ(word(), 0x01000000u);
    // The refused depth part is reported once even though the stencil part of the same call goes
    // through.
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kError), 1u);

    ID3D11Buffer* structured = Buffer(32, D3D11_BIND_UNORDERED_ACCESS, D3D11_USAGE_DEFAULT, 0,
                                      D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 8);
    ID3D11UnorderedAccessView* words = nullptr;
    ASSERT_EQ(device_->CreateUnorderedAccessView(structured, nullptr, &words), S_OK);
    Own(words);
    // A structured view has no channels, so the first value fills every 32-bit word, including
    // both words of each 8-byte element. The other three values must not appear.
    const UINT values[4] = {0xCAFE, 1, 2, 3};
    context_->ClearUnorderedAccessViewUint(words, values);
    for (UINT i = 0; i < 8; ++i) {
        uint32_t value;
        std::memcpy(&value, structured->Bytes() + i * 4, 4);
        EXPECT_EQ(value, 0xCAFEu);
    }
    // Typed views keep each channel's lower bits.
    ID3D11Texture2D* pairs = Texture2D(1, 1, DXGI_FORMAT_R16G16_UINT, D3D11_BIND_UNORDERED_ACCESS);
    ID3D11UnorderedAccessView* typed = nullptr;
    ASSERT_EQ(device_->CreateUnorderedAccessView(pairs, nullptr, &typed), S_OK);
    Own(typed);
    // 0x12345 does not fit in 16 bits. Its low half 0x2345 is expected, not a clamp to 0xFFFF, and
    // the last two values have no channel to go to.
    const UINT wide[4] = {0x12345, 7, 9, 9};
    context_->ClearUnorderedAccessViewUint(typed, wide);
    uint16_t channels[2];
    std::memcpy(channels, pairs->Bytes(), 4);
    EXPECT_EQ(channels[0], 0x2345);
    EXPECT_EQ(channels[1], 7);
}

// A clear writes its element over exactly the view's elements, for counts that are no power of
// two, and leaves the bytes around the view as they were.
TEST_F(DeviceTest, UnorderedClearsCoverExactlyTheViewsElements) {
    // The view covers words 5 to 71, bytes 20 to 287 of a 412-byte buffer, so there are untouched
    // words on both sides to catch a fill that starts early or runs past the end.
    constexpr UINT kWords = 103, kFirst = 5, kCount = 67;
    const std::vector<uint32_t> pattern(kWords, 0x5A5A5A5Au);
    ID3D11Buffer* buffer =
        Buffer(kWords * 4, D3D11_BIND_UNORDERED_ACCESS, D3D11_USAGE_DEFAULT, 0, 0, 0, pattern.data());
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_R32_UINT;
    desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = kFirst;
    desc.Buffer.NumElements = kCount;
    ID3D11UnorderedAccessView* part = nullptr;
    ASSERT_EQ(device_->CreateUnorderedAccessView(buffer, &desc, &part), S_OK);
    Own(part);
    const UINT word[4] = {0xA1B2C3D4u, 0, 0, 0};
    context_->ClearUnorderedAccessViewUint(part, word);
    for (UINT i = 0; i < kWords; ++i) {
        uint32_t value;
        std::memcpy(&value, buffer->Bytes() + i * 4, 4);
        EXPECT_EQ(value, i >= kFirst && i < kFirst + kCount ? 0xA1B2C3D4u : 0x5A5A5A5Au) << "word " << i;
    }

    // 16-byte texels, 13 a row.
    ID3D11Texture2D* texels = Texture2D(13, 3, DXGI_FORMAT_R32G32B32A32_UINT, D3D11_BIND_UNORDERED_ACCESS);
    ID3D11UnorderedAccessView* whole = nullptr;
    ASSERT_EQ(device_->CreateUnorderedAccessView(texels, nullptr, &whole), S_OK);
    Own(whole);
    const UINT four[4] = {1, 2, 3, 4};
    context_->ClearUnorderedAccessViewUint(whole, four);
    for (UINT y = 0; y < 3; ++y)
        for (UINT x = 0; x < 13; ++x) {
            uint32_t value[4];
            std::memcpy(value, texels->ElementAt(0, x, y, 0), 16);
            EXPECT_TRUE(value[0] == 1 && value[1] == 2 && value[2] == 3 && value[3] == 4) << x << ", " << y;
        }
}

TEST_F(DeviceTest, MapFollowsTheRulesOfEachMapType) {
    struct Case {
        const char* what;
        D3D11_USAGE usage;
        UINT cpu;
        bool texture;
        D3D11_MAP type;
        HRESULT expected;
    };
    const UINT read = D3D11_CPU_ACCESS_READ;
    const UINT write = D3D11_CPU_ACCESS_WRITE;
    // The table pairs usage, CPU access and map type. Discard and no-overwrite are refused on
    // staging resources, no-overwrite is accepted on a dynamic buffer but not on a dynamic
    // texture, and a read needs a staging resource with read access.
    const Case cases[] = {
        {"staging read", D3D11_USAGE_STAGING, read, true, D3D11_MAP_READ, S_OK},
        {"staging read-write without write", D3D11_USAGE_STAGING, read, true, D3D11_MAP_READ_WRITE,
         E_INVALIDARG},
        {"staging no-overwrite", D3D11_USAGE_STAGING, read | write, false, D3D11_MAP_WRITE_NO_OVERWRITE,
         E_INVALIDARG},
        {"staging discard", D3D11_USAGE_STAGING, write, false, D3D11_MAP_WRITE_DISCARD, E_INVALIDARG},
        {"dynamic discard", D3D11_USAGE_DYNAMIC, write, true, D3D11_MAP_WRITE_DISCARD, S_OK},
        {"dynamic buffer no-overwrite", D3D11_USAGE_DYNAMIC, write, false, D3D11_MAP_WRITE_NO_OVERWRITE,
         S_OK},
        {"dynamic texture no-overwrite", D3D11_USAGE_DYNAMIC, write, true, D3D11_MAP_WRITE_NO_OVERWRITE,
         E_INVALIDARG},
        {"dynamic read", D3D11_USAGE_DYNAMIC, write, false, D3D11_MAP_READ, E_INVALIDARG},
        {"default read", D3D11_USAGE_DEFAULT, 0, false, D3D11_MAP_READ, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        ID3D11Resource* resource = nullptr;
        const bool staging = c.usage == D3D11_USAGE_STAGING;
        if (c.texture)
            resource = Texture2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                                 staging ? 0u : UINT{D3D11_BIND_SHADER_RESOURCE}, c.usage, c.cpu);
        else
            resource = Buffer(64, staging ? 0u : UINT{D3D11_BIND_VERTEX_BUFFER}, c.usage, c.cpu);
        ASSERT_NE(resource, nullptr) << c.what;
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context_->Map(resource, 0, c.type, 0, &mapped), c.expected) << c.what;
        if (c.expected == S_OK) {
            // A subresource that is already mapped refuses a second Map. The Unmap that follows
            // ends the first mapping, since the refused call opened none.
            EXPECT_EQ(context_->Map(resource, 0, c.type, 0, &mapped), E_INVALIDARG)
                << c.what << " mapped twice";
            context_->Unmap(resource, 0);
        }
    }

    // What is written through a mapping is the resource's bytes; pitches are those of its rows.
    D3D11_TEXTURE3D_DESC desc{4, 2, 3, 1, DXGI_FORMAT_R16_FLOAT, D3D11_USAGE_STAGING, 0, write | read, 0};
    ID3D11Texture3D* volume = nullptr;
    ASSERT_EQ(device_->CreateTexture3D(&desc, nullptr, &volume), S_OK);
    Own(volume);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context_->Map(volume, 0, D3D11_MAP_WRITE, 0, &mapped), S_OK);
    EXPECT_EQ(mapped.RowPitch, 8u);
    EXPECT_EQ(mapped.DepthPitch, 16u);
    // The offset is depth slice 2 (2 * 16), row 1 (8) and texel 1 (2 bytes), which is the low byte
    // of the texel that ElementAt(0, 1, 1, 2) finds. The row pitch is 4 texels of 2 bytes, and the
    // depth pitch 2 such rows.
    static_cast<uint8_t*>(mapped.pData)[2 * 16 + 8 + 2] = 0x5A;
    context_->Unmap(volume, 0);
    EXPECT_EQ(*volume->ElementAt(0, 1, 1, 2), 0x5A);
    context_->Unmap(volume, 0); // not mapped any more: a debug error, nothing else
    // Ten errors: the six refused cases of the table, a second Map for each of the three accepted
    // ones, and the last Unmap. A new case in the table changes this number by one whether it is
    // accepted or refused.
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kError), 10u);
}

TEST_F(DeviceTest, CopyStructureCountWritesTheHiddenCounter) {
    ID3D11Buffer* appendable = Buffer(64, D3D11_BIND_UNORDERED_ACCESS, D3D11_USAGE_DEFAULT, 0,
                                      D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16);
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{DXGI_FORMAT_UNKNOWN, D3D11_UAV_DIMENSION_BUFFER, {}};
    desc.Buffer = {0, 4, D3D11_BUFFER_UAV_FLAG_APPEND};
    ID3D11UnorderedAccessView* append = nullptr;
    ASSERT_EQ(device_->CreateUnorderedAccessView(appendable, &desc, &append), S_OK);
    Own(append);
    ID3D11Buffer* arguments =
        Buffer(16, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS);
    const UINT five = 5;
    // Binding with a count sets the view's hidden counter. Binding again with 0xFFFFFFFF keeps the
    // counter, so the 5 must survive the second call. It is also more than the view's 4 elements,
    // so the counter is expected back without clamping.
    context_->CSSetUnorderedAccessViews(0, 1, &append, &five);
    const UINT keep = 0xFFFFFFFF;
    context_->CSSetUnorderedAccessViews(0, 1, &append, &keep);
    context_->CopyStructureCount(arguments, 4, append);
    uint32_t count = 0;
    std::memcpy(&count, arguments->Bytes() + 4, 4);
    EXPECT_EQ(count, 5u);
    context_->CopyStructureCount(arguments, 13, append); // unaligned: dropped
    // Offset 12 plus 4 bytes ends exactly at the 16-byte buffer's end, so a bounds check has to
    // accept equality.
    context_->CopyStructureCount(arguments, 12, append); // the last word: written
    std::memcpy(&count, arguments->Bytes() + 12, 4);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kError), 1u);
}

TEST_F(DeviceTest, CopiesTheDeviceDropsLeaveTheBytesAlone) {
    const uint8_t ones[64] = {1, 1, 1, 1, 1, 1, 1, 1};
    ID3D11Buffer* small = Buffer(32, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, ones);
    ID3D11Buffer* large = Buffer(64, D3D11_BIND_VERTEX_BUFFER);
    ID3D11Buffer* immutable = Buffer(32, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_IMMUTABLE, 0, 0, 0, ones);
    // Three whole-resource copies are refused in turn: different sizes, a resource copied onto
    // itself, and an immutable destination.
    context_->CopyResource(large, small);
    context_->CopyResource(small, small);
    context_->CopyResource(immutable, small);
    EXPECT_EQ(large->Bytes()[0], 0);
    // The box runs from byte 24 to 40 of a 32-byte source. The copy is dropped as a whole, not cut
    // down to the bytes that exist.
    const D3D11_BOX past{24, 0, 0, 40, 1, 1};
    context_->CopySubresourceRegion(large, 0, 0, 0, 0, small, 0, &past);
    EXPECT_EQ(large->Bytes()[0], 0);
    const D3D11_BOX bytes{0, 0, 0, 8, 1, 1};
    // Bytes 56 to 63 are the last 8 of the destination, so this copy fits exactly and adds no
    // error.
    context_->CopySubresourceRegion(large, 0, 56, 0, 0, small, 0, &bytes);
    EXPECT_EQ(large->Bytes()[56], 1);

    ID3D11Texture2D* blocks = Texture2D(8, 8, DXGI_FORMAT_BC3_UNORM);
    ID3D11Texture2D* target = Texture2D(8, 8, DXGI_FORMAT_BC3_UNORM);
    // The left and right edges, 2 and 6, fall inside 4x4 blocks, which cannot be split. This is
    // the fifth and last error counted below.
    const D3D11_BOX cut{2, 0, 0, 6, 4, 1};
    context_->CopySubresourceRegion(target, 0, 0, 0, 0, blocks, 0, &cut);
    EXPECT_EQ(CountDebugMessages(MessageSeverity::kError), 5u);
}

// A whole clear that repeats the last one is skipped unless something wrote the target since:
// every way of writing it must make the next clear write again.
TEST_F(DeviceTest, ARepeatedClearWritesAgainAfterAnythingWroteTheTarget) {
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    const uint8_t redBytes[4] = {0xFF, 0, 0, 0xFF};
    ID3D11Texture2D* source = Texture2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
    struct Case {
        const char* what;
        std::function<void(ID3D11Texture2D*, ID3D11RenderTargetView*)> write;
    };
    // In memory this is 00 FF 00 FF, unlike both the red and the blue clear, so a texel that keeps
    // it stands out in the comparison with redBytes.
    const uint32_t green = 0xFF00FF00u;
    const Case cases[] = {
        {"update", [&](ID3D11Texture2D* t, ID3D11RenderTargetView*) {
             const D3D11_BOX box{1, 1, 0, 2, 2, 1};
             context_->UpdateSubresource(t, 0, &box, &green, 4, 4);
         }},
        {"copy", [&](ID3D11Texture2D* t, ID3D11RenderTargetView*) { context_->CopyResource(t, source); }},
        {"element write", [&](ID3D11Texture2D* t, ID3D11RenderTargetView*) {
             // The memcpy itself calls nothing on the resource or the context. The next clear must
             // still write, although the resource's part in this write ended when it handed out
             // the pointer.
             std::memcpy(t->ElementAt(0, 1, 1, 0), &green, 4);
         }},
        {"bytes write", [&](ID3D11Texture2D* t, ID3D11RenderTargetView*) {
             // One row pitch plus 4 bytes is texel (1, 1) again, reached this time through the
             // subresource's base pointer.
             std::memcpy(t->SubresourceBytes(0) + t->Layout(0)->rowPitch + 4, &green, 4);
         }},
        {"other colour", [&](ID3D11Texture2D*, ID3D11RenderTargetView* v) { context_->ClearRenderTargetView(v, blue); }},
    };
    for (const Case& c : cases) {
        // Each case gets a new target, so a clear remembered from the case before cannot affect
        // it.
        ID3D11Texture2D* target = Texture2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
        ID3D11RenderTargetView* view = nullptr;
        ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &view), S_OK);
        Own(view);
        context_->ClearRenderTargetView(view, red);
        // This second red clear is the repeat that may be skipped. The red clear after c.write has
        // the same view and colour, and skipping that one would leave the written texels behind.
        context_->ClearRenderTargetView(view, red);
        c.write(target, view);
        context_->ClearRenderTargetView(view, red);
        // The pointer to const keeps the check itself from going through an accessor that gives
        // write access to the target.
        const ID3D11Resource* readOnly = target;
        const SubresourceLayout& layout = *target->Layout(0);
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x)
                ASSERT_EQ(std::memcmp(readOnly->Bytes() + layout.offset + y * layout.rowPitch + x * 4, redBytes, 4), 0)
                    << c.what << ", texel " << x << "," << y;
    }

    // Depth: a depth-only clear keeps the stencil, and the full clear after it writes again.
    ID3D11Texture2D* depth = Texture2D(2, 2, DXGI_FORMAT_R24G8_TYPELESS, D3D11_BIND_DEPTH_STENCIL);
    D3D11_DEPTH_STENCIL_VIEW_DESC desc{DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_DSV_DIMENSION_TEXTURE2D, 0, {}};
    ID3D11DepthStencilView* dsv = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilView(depth, &desc, &dsv), S_OK);
    Own(dsv);
    context_->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0x7F);
    context_->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 0.0f, 0);
    context_->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0x7F);
    const ID3D11Resource* readOnly = depth;
    uint32_t word;
    std::memcpy(&word, readOnly->Bytes() + depth->Layout(0)->offset, 4);
    // If the depth-only clear did not count as a write, the third clear would look like a repeat
    // of the first and the word would stay 0x7F000000.
    EXPECT_EQ(word, 0x7FFFFFFFu);
}

TEST_F(DeviceTest, LargeResourcesStartZeroedWhereEarlierOnesWereWritten) {
    // Full-size targets take storage of their own kind; it must read as zero however the
    // memory was used before, and be whole to its last byte.
    const D3D11_TEXTURE2D_DESC desc{
        1920, 1080, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET,
        0,    0};
    // Each round fills the texture with 0xA5 up to ByteSize and releases it, so a later round may
    // be given the same memory and would then find stale bytes. The texture is not passed to Own,
    // because it has to be released within the round.
    for (int round = 0; round < 3; ++round) {
        ID3D11Texture2D* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        const ID3D11Resource* readOnly = texture;
        const uint8_t* bytes = readOnly->Bytes();
        // At least 8,294,400 bytes, four for each texel. Storage may be larger, and the zero check
        // and the fill both run to ByteSize, so any excess must be readable, writable and zero as
        // well.
        ASSERT_GE(readOnly->ByteSize(), size_t{1920} * 1080 * 4);
        size_t nonZero = 0;
        for (size_t i = 0; i < readOnly->ByteSize(); ++i) nonZero += bytes[i] != 0;
        EXPECT_EQ(nonZero, 0u) << "round " << round;
        std::memset(texture->Bytes(), 0xA5, texture->ByteSize());
        texture->Release();
    }
}

} // namespace
} // namespace d3d11::testing
