// Shared pieces of the rasteriser: post-vertex-stage vertices, set-up primitives and the per-draw
// output-merger description the tiles work from.
#pragma once

#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/format_info.h"

#include <functional>
#include <vector>

namespace d3d11::detail {

/// Vertices after the vertex stage: position then the varyings, `stride` floats each.
struct VertexStore {
    UINT stride = 4;
    std::vector<float> data;
    float* At(size_t index) { return data.data() + index * stride; }
    const float* At(size_t index) const { return data.data() + index * stride; }
    size_t Count() const { return data.size() / stride; }
    size_t Append() {
        data.resize(data.size() + stride);
        return Count() - 1;
    }
};

enum class PrimKind : uint8_t { kTriangle, kLine, kPoint };

/// A primitive after clipping, the viewport transform and set-up, in 1/256 pixel units.
struct Primitive {
    PrimKind kind;
    bool front;
    UINT primitiveId;
    int64_t x[3];
    int64_t y[3];
    int64_t area; // twice the triangle's area, positive
    float z[3];   // depth after the viewport transform
    float invW[3];
    uint32_t vertex[3]; // in the VertexStore: the screen-space vertices' varyings
    float depthBias;
    int32_t minX, minY, maxX, maxY; // covered pixels, maxima exclusive
};

struct OmTarget {
    uint8_t* base;
    size_t rowPitch;
    UINT bytes;
    DXGI_FORMAT format;
    NumberType type; // of the first channel: integer targets are not blended
    D3D11_RENDER_TARGET_BLEND_DESC blend;
    bool over = false; // the source-alpha "over" blend into 8-bit UNORM (PrepareTiles)
    bool pure = false; // every bit is a colour channel's: an unblended write is a function of the colour
};

/// Everything a tile needs of the draw, read-only while the tiles run.
struct DrawSetup {
    OmTarget targets[8];
    UINT targetCount = 0;
    uint8_t* depthBase = nullptr;
    size_t depthPitch = 0;
    UINT depthBytes = 0;
    DXGI_FORMAT depthFormat = DXGI_FORMAT_UNKNOWN;
    bool hasStencil = false;
    bool depthWritable = false;
    bool stencilWritable = false;
    D3D11_DEPTH_STENCIL_DESC depthStencil{};
    UINT stencilRef = 0;
    float blendFactor[4] = {};
    UINT sampleMask = ~0u;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
    D3D11_RECT rect{};
    PixelStage pixel = nullptr;
    bool writesDepth = false;
    bool earlyDepth = false; // the depth test may refuse pixels before they are shaded
    UINT varyingCount = 0;
    StageResources bound{};
    unsigned depthTable = 0; // the depth function over less, equal, greater, unordered (PrepareTiles)
    // How pixels that passed the early depth test are written (PrepareTiles): one 8-bit UNORM
    // target taken whole, "over"-blended or stored, in byte order `quadOrder` (0 RGBA, 1 BGRA);
    // or each target through the general path.
    enum class QuadWrites : uint8_t { kGeneral, kOver, kPlain };
    QuadWrites quadWrites = QuadWrites::kGeneral;
    int quadOrder = 0;
    bool quadDepthWrite = false; // the tested pixels write depth
    bool quadDepth24 = false;    // ... as 24-bit words beside the stencil byte, depths within 0..1
    bool quadAvx2 = false;       // the processor has AVX2 (BlendOverQuadAvx2)
    bool quadWhole = false;      // whole quads go through ShadeWholeQuad (quad-wide writes, depth as above)
};

/// The source-alpha "over" blend of a quad's four colours (in quad order) into 8-bit UNORM
/// pixels, two at `row` and two at `row + pitch`, in byte order `order` (0 RGBA, 1 BGRA), all
/// four channels: the general path's bytes. The AVX2 form only where HasAvx2(); both give the
/// same bytes.
void BlendOverQuadSse2(int order, const float (*source)[4], uint8_t* row, size_t pitch);
void BlendOverQuadAvx2(int order, const float (*source)[4], uint8_t* row, size_t pitch);
bool HasAvx2();

/// Fills the fields of `setup` derived for the tiles once per draw.
void PrepareTiles(DrawSetup& setup);

/// Draws the primitives of `order` (in submission order, bounds inside setup.rect) into one tile.
void RasteriseTile(const DrawSetup& setup, const VertexStore& vertices,
                   const std::vector<const Primitive*>& order, const D3D11_RECT& tile);

/// The cores the calling thread may run on (its affinity: a run pinned to two cores of a large
/// machine has two), else the machine's.
UINT UsableCores();
/// The default raster thread count: `setting` (WYRM_D3D_THREADS) when it is a count of 1 or more
/// (at most 16), else the usable cores, at least 1 and at most 8.
UINT ChooseRasterThreads(const char* setting, UINT usableCores);
/// Whether a run's threads spin before they sleep: only with a core to spare beside them (they
/// share the process with its other threads) and more than two cores. Otherwise a spinning thread
/// takes the core the thread it waits for needs.
bool SpinBeforeSleep(UINT runThreads, UINT usableCores);

/// Runs job(0..jobs-1) on up to `threads` threads (the caller is one of them) and returns when
/// all are done.
void RunParallel(UINT jobs, UINT threads, const std::function<void(UINT)>& job);
/// Starts job(0..jobs-1) on up to `threads` - 1 of the pool's threads (2 <= threads, 2 <= jobs) and
/// returns at once with the run's number; the caller joins in at FinishParallel, and any later
/// run (on any thread) finishes this one first. The job is kept until the run ends.
uint64_t LaunchParallel(UINT jobs, UINT threads, std::function<void(UINT)> job);
/// Takes part in run `run` until it is done; at once for 0 or a finished run.
void FinishParallel(uint64_t run);
/// Runs band(first, end) over rows 0..rows-1 cut into `bands` even bands of whole rows (no empty
/// one), on up to `threads` threads: for work that writes each row alone, so the bytes do not
/// depend on the cut.
void RunRowBands(UINT rows, UINT bands, UINT threads, const std::function<void(UINT first, UINT end)>& band);

} // namespace d3d11::detail
