// The screenshot's PNG encoding of a 1920 x 1080 RGB picture: stb_image_write, which the
// screenshot pass calls on the render thread, beside libspng at its default settings and at
// stb's compression level (8). The picture is smooth like a rendered frame, with some grain.
#include "render/passes/ren_pass_screenshot.h"

#include <benchmark/benchmark.h>
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Times whole PNG encodings of one fixed RGB picture that is built once and then only read. Both
// encoders write into memory, and the buffer is freed inside the timed loop, so allocation and
// release count on either side. The size of the last PNG goes out as a counter, so speed can be
// weighed against compression.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

std::vector<uint8_t> MakePicture() {
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    // The fixed seed repeats the same grain on each run with the same standard library, which
    // keeps png_bytes comparable between runs.
    std::mt19937 rng(1080);
    std::uniform_int_distribution<int> grain(-3, 3);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const float fx = static_cast<float>(x) / kWidth, fy = static_cast<float>(y) / kHeight;
            const float base[3] = {60.0f + 120.0f * fy, 90.0f + 80.0f * std::sin(fx * 6.0f) * fy,
                                   140.0f - 100.0f * fx * fy};
            // Each channel draws its own grain. At x = 0, y = 540 the base is (120, 90, 140), so
            // red lands between 117 and 123.
            for (int c = 0; c < 3; ++c)
                rgb[(size_t{y} * kWidth + x) * 3 + c] =
                    static_cast<uint8_t>(std::clamp(static_cast<int>(base[c]) + grain(rng), 0, 255));
        }
    return rgb;
}
// Filled during static initialisation, so making the picture stays out of the timings.
const std::vector<uint8_t> g_picture = MakePicture();

void Encode1080p_stb(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        int length = 0;
        // The stride is in bytes: 1920 * 3 = 5760, rows with no padding.
        unsigned char* png = renScreenShotEncodePng(g_picture.data(), kWidth * 3, kWidth, kHeight, &length);
        if (png == nullptr) state.SkipWithError("the encoding failed");
        bytes = static_cast<size_t>(length);
        std::free(png);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(Encode1080p_stb)->Name("ScreenShotPng1080p/ours:stb_image_write")->Unit(benchmark::kMillisecond);

void EncodeSpng(benchmark::State& state, int level) {
    size_t bytes = 0;
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
        // Makes libspng allocate the output itself; spng_get_png_buffer then passes that buffer to
        // the caller, who must free it apart from the context.
        spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
        // A negative level is never passed on; it leaves libspng's default in place.
        if (level >= 0) spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
        spng_ihdr ihdr{};
        ihdr.width = kWidth;
        ihdr.height = kHeight;
        ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
        spng_set_ihdr(ctx, &ihdr);
        // SPNG_FMT_PNG takes the pixels in the layout the header gives, so nothing is converted,
        // and SPNG_ENCODE_FINALIZE closes the PNG in the same call.
        int error =
            spng_encode_image(ctx, g_picture.data(), g_picture.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        size_t length = 0;
        void* png = error == 0 ? spng_get_png_buffer(ctx, &length, &error) : nullptr;
        if (png == nullptr) state.SkipWithError("the encoding failed");
        bytes = length;
        std::free(png);
        spng_ctx_free(ctx);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(EncodeSpng, default, -1)
    ->Name("ScreenShotPng1080p/peer:libspng")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeSpng, level8, 8)
    ->Name("ScreenShotPng1080p/peer:libspng_level8")
    ->Unit(benchmark::kMillisecond);

} // namespace
