// Result checking and the console-to-Direct3D tables.
#include "render/dx11/dx_check.h"
#include "render/dx11/dx_tables.h"
#include "render/dx11/tests/dx_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using dxtest::FatalThrown;

// Installs a fatal handler that throws, so that a check which would stop the program reaches the
// test as a FatalThrown exception. The previous handler is kept and put back afterwards.
class DxCheck : public testing::Test {
protected:
    void SetUp() override { previous_ = DxSetFatalHandler(&dxtest::ThrowFatal); }
    void TearDown() override { DxSetFatalHandler(previous_); }
    DxFatalHandler previous_ = nullptr;
};

TEST_F(DxCheck, SuccessReturnsFalseAndEachFailureStopsWithItsNameAndMessage) {
    EXPECT_FALSE(DxCheckResult(dxgi::S_OK, "unused"));
    // S_FALSE is a success code that differs from S_OK, so the check cannot simply compare with
    // S_OK.
    EXPECT_FALSE(DxCheckResult(dxgi::S_FALSE, nullptr));

    struct Case {
        dxgi::HRESULT result;
        const char* message;
        uint32_t code;
        const char* name;
        const char* carried;
    };
    // A null message is carried as an empty one, and a result with no name in the table still
    // stops, under the fallback name. Out of memory goes another way: it is raised as a plain
    // fatal error named dxHasFailed, and the message passed in is dropped.
    const Case cases[] = {
        {dxgi::E_FAIL, "CreateBlendState failed", kDxResultExceptionCode, "E_FAIL",
         "CreateBlendState failed"},
        {dxgi::DXGI_ERROR_DEVICE_REMOVED, "x", kDxResultExceptionCode, "DXGI_ERROR_DEVICE_REMOVED", "x"},
        {dxgi::DXGI_DDI_ERR_NONEXCLUSIVE, nullptr, kDxResultExceptionCode, "DXGI_DDI_ERR_NONEXCLUSIVE", ""},
        {dxgi::MakeResult(0x80001234u), "y", kDxResultExceptionCode, "unknown (see documentation)", "y"},
        {dxgi::E_OUTOFMEMORY, "ignored", kDxFatalExceptionCode, "dxHasFailed", ""},
    };
    for (const Case& c : cases) {
        try {
            DxCheckResult(c.result, c.message);
            // Reached only if the call returns, which no failing result may do.
            ADD_FAILURE() << "returned for " << c.name;
        } catch (const FatalThrown& thrown) {
            EXPECT_EQ(thrown.code, c.code) << c.name;
            EXPECT_EQ(thrown.name, c.name);
            EXPECT_EQ(thrown.message, c.carried) << c.name;
            if (c.code == kDxResultExceptionCode) EXPECT_EQ(thrown.result, c.result) << c.name;
        }
    }

    // The raising routine itself.
    try {
        // The text arrives as the exception's name, not as its message.
        DxRaiseFatal("DxTextureVirtualMemoryPool::map");
        ADD_FAILURE();
    } catch (const FatalThrown& thrown) {
        EXPECT_EQ(thrown.code, kDxFatalExceptionCode);
        EXPECT_EQ(thrown.name, "DxTextureVirtualMemoryPool::map");
    }
}

TEST_F(DxCheck, TheErrorTableNamesEveryRowByItsOwnConstant) {
    struct Row {
        dxgi::HRESULT code;
        const char* name;
    };
    // The last row is a standard result that the table does not list, so it gets the fallback
    // name.
    const Row rows[] = {{dxgi::S_OK, "S_OK"},
                        {dxgi::E_INVALIDARG, "E_INVALIDARG"},
                        {dxgi::D3D11_ERROR_FILE_NOT_FOUND, "D3D11_ERROR_FILE_NOT_FOUND"},
                        {dxgi::DXGI_ERROR_NOT_FOUND, "DXGI_ERROR_NOT_FOUND"},
                        {dxgi::DXGI_ERROR_DEVICE_HUNG, "DXGI_ERROR_DEVICE_HUNG"},
                        {dxgi::DXGI_STATUS_UNOCCLUDED, "DXGI_STATUS_UNOCCLUDED"},
                        {dxgi::DXGI_STATUS_PRESENT_REQUIRED, "DXGI_STATUS_PRESENT_REQUIRED"},
                        {dxgi::DXGI_ERROR_CACHE_HASH_COLLISION, "DXGI_ERROR_CACHE_HASH_COLLISION"},
                        {dxgi::DXGI_DDI_ERR_WASSTILLDRAWING, "DXGI_DDI_ERR_WASSTILLDRAWING"},
                        {dxgi::E_NOINTERFACE, "unknown (see documentation)"}};
    for (const Row& row : rows) EXPECT_STREQ(DxErrorName(row.code), row.name);
    // The exact count notices a row added or dropped that the samples above do not touch.
    EXPECT_EQ(DxErrorNameCount(), 47);
}

TEST(DxTables, PixelFormatsBothWays) {
    EXPECT_EQ(DxPixelToDxgi(21), 24u);
    EXPECT_EQ(DxPixelToDxgi(22), 24u);
    EXPECT_EQ(DxPixelToDxgi(39), 10u);
    EXPECT_EQ(DxPixelBytesPerElement(39), 8u);
    EXPECT_EQ(DxPixelToTypeless(5), 46u);
    EXPECT_EQ(DxPixelBytesPerElement(9), 2u); // a BC1 block row: width x 2 bytes
    EXPECT_EQ(DxPixelBitsPerElement(17), 8u);
    // Code 0 and codes past the end of the table must give format 0 and not read beyond it.
    for (uint32_t code : {0u, 40u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(DxPixelToDxgi(code), 0u) << code;
        EXPECT_EQ(DxPixelToTypeless(code), 0u) << code;
    }
    // Code 0 has a size of 0, while a code past the table gives the invalid marker, so callers can
    // tell the two apart.
    EXPECT_EQ(DxPixelBytesPerElement(0), 0u);
    EXPECT_EQ(DxPixelBytesPerElement(40), kDxInvalidElementSize);
    EXPECT_EQ(DxPixelBitsPerElement(40), kDxInvalidElementSize);

    // Every code but the ones sharing a format with an earlier code comes back from its format.
    for (uint32_t code = 1; code < kDxPixelCodeCount; ++code) {
        // Code 22, for one, gives format 24, and format 24 gives back 21, so a round trip cannot
        // hold for these.
        if (code == 8 || code == 22 || code == 39) continue;
        EXPECT_EQ(DxDxgiToPixel(DxPixelToDxgi(code)), code) << code;
    }
    EXPECT_EQ(DxDxgiToPixel(56), 26u); // R16_UNORM names kPixelR16UNorm, not kPixelAlpha16
    EXPECT_EQ(DxDxgiToPixel(0), 0u);
    EXPECT_EQ(DxDxgiToPixel(23), 0u); // a typeless family has no code
    EXPECT_EQ(DxDxgiToPixel(1000), 0u);
}

TEST(DxTables, VertexSamplerSampleAndBufferCodes) {
    struct Vertex {
        uint32_t format, components, dxgi;
    };
    // Each row is a format, a component count and the DXGI format expected. A 0 means there is
    // none, as for counts of 0 and 5 in a format that is valid with 3.
    for (const Vertex& v : std::initializer_list<Vertex>{
             {0, 3, 6}, {1, 4, 10}, {3, 1, 24}, {8, 3, 0}, {11, 2, 51}, {12, 1, 0}, {0, 0, 0}, {0, 5, 0}})
        EXPECT_EQ(DxVertexElementFormat(v.format, v.components), v.dxgi) << v.format << "x" << v.components;

    // A Direct3D 11 filter is a set of bits: 0x10, 0x04 and 0x01 choose linear for minification,
    // magnification and mips, 0x40 adds anisotropy and 0x80 comparison. So 0x15 is linear
    // throughout, 0x80 is point with comparison, and 0xD5 is 0x80 + 0x55, anisotropic with
    // comparison. The last case shows that the second argument alone can ask for anisotropy.
    EXPECT_EQ(DxSamplerFilter(1, 1, 2, false), 0x15u);
    EXPECT_EQ(DxSamplerFilter(0, 0, 1, true), 0x80u);
    EXPECT_EQ(DxSamplerFilter(3, 0, 0, true), 0xD5u);
    EXPECT_EQ(DxSamplerFilter(0, 2, 2, false), 0x55u);

    const uint32_t modes[] = {1, 2, 3, 5, 4, 5, 4, 4, 1};
    for (uint32_t code = 0; code < std::size(modes); ++code)
        EXPECT_EQ(DxSamplerAddressMode(code), modes[code]);
    // A code past the table falls back to 1, wrap; 0 would not be a valid Direct3D 11 address
    // mode.
    EXPECT_EQ(DxSamplerAddressMode(1000), 1u);

    // Codes 0 to 4 give 2 to the power of the code, and 5 gives 0.
    const uint32_t counts[] = {1, 2, 4, 8, 16, 0};
    for (uint32_t code = 0; code < std::size(counts); ++code) EXPECT_EQ(DxSampleCount(code), counts[code]);

    // Indexed by buffer kind. The combined values are Direct3D 11 bind flags added up: 0x88 is
    // unordered access (0x80) with shader resource (0x8), and 0x81 is unordered access with vertex
    // buffer (0x1).
    const uint32_t binds[] = {0x80, 0x1, 0x2, 0x20, 0x40, 0x0, 0x8, 0x8, 0x88, 0x81, 0x1};
    for (uint32_t kind = 0; kind < std::size(binds); ++kind)
        EXPECT_EQ(DxBufferBindFlags(kind), binds[kind]) << kind;

    EXPECT_EQ(DxAlignUp16(0), 0u);
    EXPECT_EQ(DxAlignUp16(17), 32u);
    EXPECT_EQ(DxAtLeastOne(0), 1u);
    EXPECT_EQ(DxAtLeastOne(7), 7u);
    // 83 bytes are five 16-byte blocks and 3 bytes more, so a copy that moved whole blocks only
    // would fail the comparison.
    unsigned char from[83], to[83] = {};
    for (size_t i = 0; i < sizeof(from); ++i) from[i] = static_cast<unsigned char>(i * 7);
    DxCopyMemory(to, from, sizeof(from));
    EXPECT_EQ(std::memcmp(to, from, sizeof(from)), 0);
}

} // namespace
