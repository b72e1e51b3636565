#include "shim/d3d11/format_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace d3d11::testing {
namespace {

using namespace dxgi;

// The formats EncodeColor and DecodeColor convert without the channel table: each must give the
// table's bytes and values bit for bit.
constexpr DXGI_FORMAT kFastFormats[] = {
    DXGI_FORMAT_R8G8B8A8_UNORM,      DXGI_FORMAT_B8G8R8A8_UNORM,     DXGI_FORMAT_R10G10B10A2_UNORM,
    DXGI_FORMAT_R11G11B10_FLOAT,     DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,
    DXGI_FORMAT_R32G32_FLOAT,        DXGI_FORMAT_R32_FLOAT,          DXGI_FORMAT_R16G16_FLOAT,
    DXGI_FORMAT_R16_FLOAT,           DXGI_FORMAT_R16G16_UNORM,       DXGI_FORMAT_R16_UNORM,
    DXGI_FORMAT_R8G8_UNORM,          DXGI_FORMAT_R8_UNORM,           DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
    DXGI_FORMAT_R8G8_SNORM,
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, // table-driven: the dispatch must leave it to the table
};

std::vector<float> EdgeValues() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {
        0.0f,           -0.0f,          1.0f,        -1.0f,        0.5f,    inf,     -inf,    std::nanf(""),
        -std::nanf(""), 1e-30f,         1e-8f,       6.1e-5f,      65504.f, 65520.f, 70000.f, 0.5f / 255.0f,
        1.5f / 255,     0.5f / 1023.0f, 2.5f / 3.0f, 1.0f - 1e-7f, 3.0e38f, 1.0e-45f};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f), wide(-100.0f, 1000.0f);
    for (int i = 0; i < 400; ++i) v.push_back(i % 2 ? unit(random) : wide(random));
    return v;
}

TEST(FormatConversion, FastPathsMatchTheChannelTable) {
    const std::vector<float> values = EdgeValues();
    std::mt19937 random(11);
    for (DXGI_FORMAT format : kFastFormats) {
        SCOPED_TRACE(static_cast<int>(format));
        const unsigned bytes = GetFormatInfo(format).bytes;
        for (size_t i = 0; i < values.size(); ++i) {
            const float rgba[4] = {values[i], values[(i + 7) % values.size()],
                                   values[(i + 13) % values.size()], values[(i + 29) % values.size()]};
            uint8_t fast[16] = {}, table[16] = {}, masked[16] = {};
            EXPECT_EQ(EncodeColor(format, rgba, fast), EncodeColorGeneric(format, rgba, table));
            EncodeColorMasked(format, rgba, 0xF, masked);
            ASSERT_EQ(std::memcmp(fast, table, bytes), 0) << "encode of value " << i;
            ASSERT_EQ(std::memcmp(masked, table, bytes), 0) << "masked encode of value " << i;
        }
        // Every byte value in each place, every 16-bit pattern in the first two bytes (all of a
        // small element), then random elements (NaN payloads included).
        for (int i = 0; i < 256 + 65536 + 4000; ++i) {
            uint8_t element[16];
            if (i < 256) {
                std::memset(element, i, sizeof element);
            } else if (i < 256 + 65536) {
                for (uint8_t& b : element) b = static_cast<uint8_t>(random());
                element[0] = static_cast<uint8_t>(i - 256);
                element[1] = static_cast<uint8_t>((i - 256) >> 8);
            } else {
                for (uint8_t& b : element) b = static_cast<uint8_t>(random());
            }
            float fast[4], table[4];
            EXPECT_EQ(DecodeColor(format, element, fast), DecodeColorGeneric(format, element, table));
            ASSERT_EQ(std::memcmp(fast, table, sizeof fast), 0) << "decode of element " << i;
        }
    }
}

} // namespace
} // namespace d3d11::testing
