#include "render/passes/programs/ren_depth_programs.h"

#include "render/passes/programs/ren_cpu_plane.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"

#include "render/dx11/dx_commands.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/work_profile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace rendepthcpu {

using namespace d3d11;

// Slots of the downsample's table: resources 0 the scene depth, 1 the normals; writable 0 the
// float depth target, 2-5 the pyramid's mips, 6 the half-size normals, 7 the pass's float depth
// texture, 8 the eighth-size depth, 11 the last-value buffer.
constexpr uint32_t kSceneDepth = 0;
constexpr uint32_t kNormals = 1;
constexpr uint32_t kDepthTarget = kDxFirstUavSlot + 0;
constexpr uint32_t kPyramidMip0 = kDxFirstUavSlot + 2;
constexpr uint32_t kNormalHalf = kDxFirstUavSlot + 6;
constexpr uint32_t kDepthTexture = kDxFirstUavSlot + 7;
constexpr uint32_t kDepthBy8 = kDxFirstUavSlot + 8;
constexpr uint32_t kLastValues = kDxFirstUavSlot + 11;
constexpr uint32_t kPyramidMips = 4;

constexpr uint32_t kGroupTexels = 16;
// An odd size's last pyramid texel reaches past its group's texels: a fourth mip's by up to 31
// more (the culling pass's chain writes mips 1-4 of its input).
constexpr uint32_t kTileTexels = 3 * kGroupTexels;

using Plane = renCpuPlane;

uint32_t Bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

/// One element of 1 to 16 bytes, stored with fixed-size moves: the program touches every texel of
/// the frame, and unoptimised builds would make a library call of each copy.
void Store(uint8_t* to, const uint8_t* from, UINT bytes) {
    switch (bytes) {
    case 2:
        *reinterpret_cast<uint16_t*>(to) = *reinterpret_cast<const uint16_t*>(from);
        break;
    case 4:
        *reinterpret_cast<uint32_t*>(to) = *reinterpret_cast<const uint32_t*>(from);
        break;
    default:
        std::memcpy(to, from, bytes);
    }
}
bool SameElement(const uint8_t* a, const uint8_t* b, UINT bytes) {
    if (bytes == 4) return *reinterpret_cast<const uint32_t*>(a) == *reinterpret_cast<const uint32_t*>(b);
    return std::memcmp(a, b, bytes) == 0;
}

/// Writes values into a plane, encoding each distinct value once: depth holds long runs of one
/// value (the clear, a flat surface).
class Writer {
public:
    explicit Writer(const ID3D11View* view) : plane_(view) {}
    bool Valid() const { return plane_.Valid(); }
    UINT Width() const { return plane_.width; }
    UINT Height() const { return plane_.height; }
    void Put(UINT x, UINT y, const float value[4]) {
        if (x >= plane_.width || y >= plane_.height) return;
        Encode(value);
        Store(plane_.first + size_t{y} * plane_.pitch + size_t{x} * plane_.bytes, encoded_, plane_.bytes);
    }
    void PutDepth(UINT x, UINT y, float depth) {
        const float value[4] = {depth, 0.0f, 0.0f, 1.0f};
        Put(x, y, value);
    }
    /// One value over a rect of at most 16 columns (clipped to the plane): a row built once, then
    /// copied row by row.
    void Fill(const renTexelRect& r, const float value[4]) {
        Encode(value);
        const UINT x1 = std::min({r.x1, plane_.width, r.x0 + kGroupTexels}),
                   y1 = std::min(r.y1, plane_.height);
        if (r.x0 >= x1) return;
        alignas(16) uint8_t row[kGroupTexels * 16];
        const size_t bytes = size_t{x1 - r.x0} * plane_.bytes;
        for (size_t at = 0; at < bytes; at += plane_.bytes) std::memcpy(row + at, encoded_, plane_.bytes);
        for (UINT y = r.y0; y < y1; ++y)
            std::memcpy(plane_.first + size_t{y} * plane_.pitch + size_t{r.x0} * plane_.bytes, row, bytes);
    }
    void FillDepth(const renTexelRect& r, float depth) {
        const float value[4] = {depth, 0.0f, 0.0f, 1.0f};
        Fill(r, value);
    }

private:
    void Encode(const float value[4]) {
        const uint32_t key[4] = {Bits(value[0]), Bits(value[1]), Bits(value[2]), Bits(value[3])};
        if (have_ && key[0] == key_[0] && key[1] == key_[1] && key[2] == key_[2] && key[3] == key_[3]) return;
        for (int i = 0; i < 4; ++i) key_[i] = key[i];
        std::memset(encoded_, 0, sizeof encoded_);
        EncodeColor(plane_.format, value, encoded_);
        have_ = true;
    }

    Plane plane_;
    bool have_ = false;
    uint32_t key_[4] = {};
    alignas(16) uint8_t encoded_[16] = {};
};

/// The scene depth over the group's texels and, for the groups at the far edges, the texels up to
/// the edge that the last pyramid texels fold in. Non-numbers read as the far plane.
struct DepthTile {
    UINT x0 = 0, y0 = 0, x1 = 0, y1 = 0; // the texels held
    bool uniform = true;                 // one value throughout
    float depth[kTileTexels * kTileTexels] = {};
    float At(UINT x, UINT y) const { return depth[(y - y0) * kTileTexels + (x - x0)]; }

    void Read(const Plane& source, const renTexelRect& group) {
        x0 = group.x0, y0 = group.y0;
        x1 = source.width - x0 < kTileTexels ? source.width : group.x1;
        y1 = source.height - y0 < kTileTexels ? source.height : group.y1;
        uniform = true;
        alignas(16) uint8_t last[16] = {};
        float value = 0.0f;
        bool haveLast = false;
        for (UINT y = y0; y < y1; ++y) {
            const uint8_t* element = source.first + size_t{y} * source.pitch + size_t{x0} * source.bytes;
            float* row = depth + (y - y0) * kTileTexels;
            for (UINT x = x0; x < x1; ++x, element += source.bytes) {
                const bool same = source.bytes == 4 ? *reinterpret_cast<const uint32_t*>(element) ==
                                                          *reinterpret_cast<const uint32_t*>(last)
                                                    : std::memcmp(element, last, source.bytes) == 0;
                if (!haveLast || !same) {
                    uniform = uniform && !haveLast;
                    std::memcpy(last, element, source.bytes);
                    haveLast = true;
                    float texel[4] = {};
                    value =
                        DecodeColor(source.format, element, texel) && texel[0] == texel[0] ? texel[0] : 0.0f;
                }
                row[x - x0] = value;
            }
        }
    }
    // The farthest and nearest depth over a rect (clipped to the tile).
    void Range(renTexelRect r, float* farthest, float* nearest) const {
        r.x1 = std::min(r.x1, x1), r.y1 = std::min(r.y1, y1);
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (UINT y = r.y0; y < r.y1; ++y) {
            const float* row = depth + (y - y0) * kTileTexels + (r.x0 - x0);
            for (UINT x = r.x0; x < r.x1; ++x, ++row) {
                const float d = *row;
                lo = d < lo ? d : lo;
                hi = d > hi ? d : hi;
            }
        }
        *farthest = lo, *nearest = hi;
    }
};

/// The mip texels a group owns: the mip's part of the group's 16 x 16 depth texels.
renTexelRect OwnedTexels(const ComputeGroup& group, UINT shift, UINT width, UINT height) {
    const UINT side = kGroupTexels >> shift;
    const uint64_t x0 = uint64_t{group.groupId[0]} * side, y0 = uint64_t{group.groupId[1]} * side;
    const auto clip = [](uint64_t at, UINT size) { return static_cast<UINT>(std::min<uint64_t>(at, size)); };
    return {clip(x0, width), clip(y0, height), clip(x0 + side, width), clip(y0 + side, height)};
}

/// Four mips from the tile's source (width x height): writable slot `firstUav` + i takes mip
/// `firstMip` + i counted from the source, each texel the farthest depth it stands for.
void Pyramid(const ComputeGroup& group, const DepthTile& tile, UINT width, UINT height, uint32_t firstUav,
             UINT firstMip) {
    for (UINT i = 0; i < kPyramidMips; ++i) {
        const UINT mip = firstMip + i;
        Writer out(group.bound.uavs[firstUav + i]);
        if (!out.Valid()) continue;
        const renTexelRect owned = OwnedTexels(group, mip, out.Width(), out.Height());
        if (tile.uniform) {
            out.FillDepth(owned, tile.depth[0]);
            continue;
        }
        for (UINT y = owned.y0; y < owned.y1; ++y) {
            const renTexelRect rows = renPyramidFootprint(mip, 0, y, 1, height);
            for (UINT x = owned.x0; x < owned.x1; ++x) {
                const renTexelRect columns = renPyramidFootprint(mip, x, 0, width, 1);
                if (columns.x0 >= columns.x1 || rows.y0 >= rows.y1) continue;
                float farthest, nearest;
                tile.Range({columns.x0, rows.y0, columns.x1, rows.y1}, &farthest, &nearest);
                out.PutDepth(x, y, farthest);
            }
        }
    }
}

// Each half-size texel takes the normal of the nearest of its 2 x 2 (the first of equals), so
// an edge keeps the normal of the surface in front rather than a blend of two surfaces.
void HalfNormals(const ComputeGroup& group, const DepthTile& tile, UINT width, UINT height) {
    Writer out(group.bound.uavs[kNormalHalf]);
    const Plane normals(group.bound.resources[kNormals]);
    if (!out.Valid() || !normals.Valid()) return;
    const renTexelRect owned = OwnedTexels(group, 1, out.Width(), out.Height());
    alignas(16) uint8_t last[16] = {};
    bool haveLast = false;
    float normal[4] = {};
    // One depth and one normal under the whole group (the sky, a wall): one value to fill.
    if (tile.uniform && 2 * owned.x1 - 1 <= std::min(width, normals.width) &&
        2 * owned.y1 - 1 <= std::min(height, normals.height) && owned.x0 < owned.x1 && owned.y0 < owned.y1) {
        const uint8_t* first = normals.At(2 * owned.x0, 2 * owned.y0);
        bool same = true;
        for (UINT y = owned.y0; y < owned.y1 && same; ++y)
            for (UINT x = owned.x0; x < owned.x1 && same; ++x)
                same = SameElement(normals.At(2 * x, 2 * y), first, normals.bytes);
        if (same) {
            DecodeColor(normals.format, first, normal);
            out.Fill(owned, normal);
            return;
        }
    }
    for (UINT y = owned.y0; y < owned.y1; ++y)
        for (UINT x = owned.x0; x < owned.x1; ++x) {
            UINT bestX = 2 * x, bestY = 2 * y;
            if (bestX >= width || bestY >= height) continue;
            if (!tile.uniform) {
                float best = tile.At(bestX, bestY);
                for (UINT sy = 2 * y; sy < std::min(2 * y + 2, height); ++sy)
                    for (UINT sx = 2 * x; sx < std::min(2 * x + 2, width); ++sx)
                        if (tile.At(sx, sy) > best) best = tile.At(sx, sy), bestX = sx, bestY = sy;
            }
            if (bestX >= normals.width || bestY >= normals.height) continue;
            const uint8_t* element = normals.At(bestX, bestY);
            if (!haveLast || !SameElement(element, last, normals.bytes)) {
                std::memcpy(last, element, normals.bytes);
                haveLast = true;
                std::memset(normal, 0, sizeof normal);
                DecodeColor(normals.format, element, normal);
            }
            out.Put(x, y, normal);
        }
}

void EighthDepth(const ComputeGroup& group, const DepthTile& tile, float scale, float offset, UINT width,
                 UINT height) {
    Writer out(group.bound.uavs[kDepthBy8]);
    if (!out.Valid()) return;
    const renTexelRect owned = OwnedTexels(group, 3, out.Width(), out.Height());
    if (tile.uniform) {
        const float d = tile.depth[0], distance = renLinearDepth(d, scale, offset);
        const float value[4] = {d, d, distance, distance};
        out.Fill(owned, value);
        return;
    }
    for (UINT y = owned.y0; y < owned.y1; ++y)
        for (UINT x = owned.x0; x < owned.x1; ++x) {
            const renTexelRect r = {8 * x, 8 * y, std::min(8 * x + 8, width), std::min(8 * y + 8, height)};
            if (r.x0 >= r.x1 || r.y0 >= r.y1) continue;
            float farthest, nearest;
            tile.Range(r, &farthest, &nearest);
            const float value[4] = {nearest, farthest, renLinearDepth(nearest, scale, offset),
                                    renLinearDepth(farthest, scale, offset)};
            out.Put(x, y, value);
        }
}

/// The constants' word at `offset` (0 without a block that long).
template <typename T> T ConstantAt(const ID3D11Buffer* buffer, size_t offset) {
    const ID3D11Resource* resource = buffer;
    T v{};
    if (resource != nullptr && resource->Bytes() != nullptr && resource->ByteSize() >= offset + sizeof v)
        std::memcpy(&v, resource->Bytes() + offset, sizeof v);
    return v;
}

// The last-value buffer: each group's nearest, farthest and geometry count as its result; the
// fold over them in group order starts from the reset words (the first group's) and writes the
// buffer once, as groups run one after the other would leave it.
struct LastValuesPart {
    float nearest;
    float farthest;
    uint32_t geometry;
    uint32_t valid;
};
static_assert(sizeof(LastValuesPart) == 16);

void LastValues(const ComputeGroup& group, const DepthTile& tile, const renTexelRect& rect) {
    if (group.result == nullptr) return;
    LastValuesPart part{tile.depth[0], tile.depth[0], 0, 1};
    if (!tile.uniform) tile.Range(rect, &part.farthest, &part.nearest);
    if (tile.uniform)
        part.geometry = tile.depth[0] != 0.0f ? (rect.x1 - rect.x0) * (rect.y1 - rect.y0) : 0u;
    else
        for (UINT y = rect.y0; y < rect.y1; ++y)
            for (UINT x = rect.x0; x < rect.x1; ++x) part.geometry += tile.At(x, y) != 0.0f ? 1u : 0u;
    std::memcpy(group.result, &part, sizeof part);
}

void FoldLastValues(const ComputeGroup& group, const uint8_t* results, uint64_t groups) {
    size_t words = 0;
    uint32_t* out = renCpuBufferWords(group.bound.uavs[kLastValues], &words);
    if (out == nullptr || words < 4) return;
    const uint32_t frame = ConstantAt<uint32_t>(group.bound.constantBuffers[0], 36);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    renDownsampleLastValues values{};
    bool have = false;
    for (uint64_t i = 0; i < groups; ++i) {
        LastValuesPart part;
        std::memcpy(&part, results + i * sizeof part, sizeof part);
        if (part.valid == 0) continue;
        if (!have) {
            if (i == 0)
                values = {-kInf, kInf, 0, frame};
            else
                std::memcpy(&values, out, sizeof values);
            have = true;
        }
        values.nearest = std::max(values.nearest, part.nearest);
        values.farthest = std::min(values.farthest, part.farthest);
        values.geometry += part.geometry;
        values.frame = frame;
    }
    if (have) std::memcpy(out, &values, sizeof values);
}

void Downsample(const ComputeGroup& group) {
    const Plane source(group.bound.resources[kSceneDepth]);
    if (!source.Valid()) return;
    const renTexelRect rect =
        renDownsampleGroupTexels(group.groupId[0], group.groupId[1], source.width, source.height);
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
    static thread_local DepthTile tile;
    tile.Read(source, rect);

    Writer outputs[2] = {Writer(group.bound.uavs[kDepthTarget]), Writer(group.bound.uavs[kDepthTexture])};
    for (Writer& out : outputs) {
        if (!out.Valid()) continue;
        if (tile.uniform) {
            out.FillDepth(rect, tile.depth[0]);
            continue;
        }
        for (UINT y = rect.y0; y < rect.y1; ++y)
            for (UINT x = rect.x0; x < rect.x1; ++x) out.PutDepth(x, y, tile.At(x, y));
    }

    const ID3D11Buffer* constants = group.bound.constantBuffers[0];
    Pyramid(group, tile, source.width, source.height, kPyramidMip0, 0);
    HalfNormals(group, tile, source.width, source.height);
    EighthDepth(group, tile, ConstantAt<float>(constants, 8), ConstantAt<float>(constants, 12), source.width,
                source.height);
    LastValues(group, tile, rect);
}

// The culling pass's depth steps (its own 1/32 depth, pyramid and secondary view), each texel the
// farthest depth below it, so a box behind every texel it covers is hidden.

/// The farthest depth over a rect of a plane, each distinct element decoded once (4-byte elements,
/// what depth comes in, compared as words without a call per texel).
float FarthestOver(const Plane& in, const renTexelRect& r) {
    float farthest = std::numeric_limits<float>::infinity(), value = 0.0f;
    alignas(16) uint8_t last[16] = {};
    uint32_t lastWord = 0;
    bool haveLast = false;
    const auto decode = [&](const uint8_t* element) {
        float texel[4] = {};
        value = DecodeColor(in.format, element, texel) && texel[0] == texel[0] ? texel[0] : 0.0f;
        haveLast = true;
    };
    for (UINT y = r.y0; y < r.y1; ++y) {
        const uint8_t* element = in.first + size_t{y} * in.pitch + size_t{r.x0} * in.bytes;
        if (in.bytes == 4) {
            const auto* word = reinterpret_cast<const uint32_t*>(element);
            for (UINT x = r.x0; x < r.x1; ++x, ++word) {
                if (!haveLast || *word != lastWord) lastWord = *word, decode(element + 4 * (x - r.x0));
                farthest = value < farthest ? value : farthest;
            }
            continue;
        }
        for (UINT x = r.x0; x < r.x1; ++x, element += in.bytes) {
            if (!haveLast || std::memcmp(element, last, in.bytes) != 0) {
                std::memcpy(last, element, in.bytes);
                decode(element);
            }
            farthest = value < farthest ? value : farthest;
        }
    }
    return farthest;
}

// One output texel per thread, 8 x 8 a group, each the farthest depth of the input texels
// `footprint` gives it.
template <typename Footprint> void FarthestOfFootprints(const ComputeGroup& group, Footprint footprint) {
    const Plane in(group.bound.resources[0]);
    Writer out(group.bound.uavs[kDxFirstUavSlot]);
    if (!in.Valid() || !out.Valid()) return;
    const renTexelRect owned = OwnedTexels(group, 1, out.Width(), out.Height());
    for (UINT y = owned.y0; y < owned.y1; ++y)
        for (UINT x = owned.x0; x < owned.x1; ++x) {
            const renTexelRect r = footprint(x, y, in, out);
            if (r.x0 < r.x1 && r.y0 < r.y1) out.PutDepth(x, y, FarthestOver(in, r));
        }
}
// Blocks of `block` x `block` input texels, the last row and column cut at the input's edge.
void BlockFarthest(const ComputeGroup& group, UINT block) {
    FarthestOfFootprints(group, [block](UINT x, UINT y, const Plane& in, const Writer&) {
        return renTexelRect{std::min(x * block, in.width), std::min(y * block, in.height),
                            std::min((x + 1) * block, in.width), std::min((y + 1) * block, in.height)};
    });
}
void DownsampleBy32(const ComputeGroup& group) {
    BlockFarthest(group, 32);
}
void DownsampleBy64(const ComputeGroup& group) {
    BlockFarthest(group, 64);
}

// The pyramid's power-of-two base over the 1/32 depth: each texel the input texels its share of
// the input touches (at least one, so a smaller input still covers every output texel).
void PyramidBase(const ComputeGroup& group) {
    FarthestOfFootprints(group, [](UINT x, UINT y, const Plane& in, const Writer& out) {
        return renPyramidBaseFootprint(x, y, out.Width(), out.Height(), in.width, in.height);
    });
}

// Four mips from one: a thread per 2 x 2 texels of the input mip, 8 x 8 a group.
void MipChain(const ComputeGroup& group) {
    const Plane in(group.bound.resources[0]);
    if (!in.Valid()) return;
    const renTexelRect rect =
        renDownsampleGroupTexels(group.groupId[0], group.groupId[1], in.width, in.height);
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
    static thread_local DepthTile tile;
    tile.Read(in, rect);
    Pyramid(group, tile, in.width, in.height, kDxFirstUavSlot, 1);
}

/// The first channel of an element as DecodeColor gives it, non-numbers as 0; the float formats
/// depth comes in are read directly.
float FirstOf(DXGI_FORMAT format, const uint8_t* at) {
    float value;
    if (format == DXGI_FORMAT_R32_FLOAT) {
        std::memcpy(&value, at, 4);
    } else if (format == DXGI_FORMAT_R16_FLOAT) {
        uint16_t half;
        std::memcpy(&half, at, 2);
        value = HalfToFloat(half);
    } else {
        float texel[4] = {};
        DecodeColor(format, at, texel);
        value = texel[0];
    }
    return value == value ? value : 0.0f;
}

/// FirstOf over texels x0..x1-1 of row y (inside the plane) into `out`, the format's case picked
/// once for the row.
void FirstOfRow(const Plane& plane, UINT x0, UINT x1, UINT y, float* out) {
    const uint8_t* at = plane.At(x0, y);
    const auto numbers = [&](auto read) {
        for (UINT x = x0; x < x1; ++x, at += plane.bytes) {
            const float value = read(at);
            *out++ = value == value ? value : 0.0f;
        }
    };
    if (plane.format == DXGI_FORMAT_R32_FLOAT)
        numbers([](const uint8_t* p) {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        });
    else if (plane.format == DXGI_FORMAT_R16_FLOAT)
        numbers([](const uint8_t* p) {
            uint16_t half;
            std::memcpy(&half, p, 2);
            return HalfToFloat(half);
        });
    else
        for (UINT x = x0; x < x1; ++x, at += plane.bytes) *out++ = FirstOf(plane.format, at);
}

float FirstChannel(const Plane& plane, UINT x, UINT y) {
    if (!plane.Valid() || x >= plane.width || y >= plane.height) return 0.0f;
    return FirstOf(plane.format, plane.At(x, y));
}

/// Decodes elements of one plane and encodes them for another, keeping the last pair: runs of one
/// stored value (the still background's velocity) cost a compare each.
class Recode {
public:
    Recode(const Plane& from, Writer& to) : from_(from), to_(to) {}
    void Put(UINT toX, UINT toY, UINT fromX, UINT fromY) {
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (!from_.Valid() || fromX >= from_.width || fromY >= from_.height) {
            to_.Put(toX, toY, value);
            return;
        }
        const uint8_t* at = from_.At(fromX, fromY);
        if (from_.bytes == 4 && haveLast_ && std::memcmp(at, last_, 4) == 0)
            return to_.Put(toX, toY, decoded_);
        DecodeColor(from_.format, at, value);
        if (from_.bytes == 4) {
            std::memcpy(last_, at, 4);
            std::memcpy(decoded_, value, sizeof value);
            haveLast_ = true;
        }
        to_.Put(toX, toY, value);
    }

private:
    const Plane& from_;
    Writer& to_;
    bool haveLast_ = false;
    uint8_t last_[4] = {};
    float decoded_[4] = {};
};

// The tile flags: resources 0 the half-size normals, 1 the float depth (the G-buffer table's
// first texture); writable 0 the eighth-size flags; constants: the inverse view-projection at 64,
// the camera position at 192, the depth-edge scale at 208.
constexpr uint32_t kFlagsNormals = 0;
constexpr uint32_t kFlagsDepth = 1;
constexpr uint32_t kFlagsOut = kDxFirstUavSlot + 0;

void TileFlags(const ComputeGroup& group) {
    const Plane depth(group.bound.resources[kFlagsDepth]);
    const Plane out(group.bound.uavs[kFlagsOut]);
    if (!depth.Valid() || !out.Valid() || out.bytes != 4) return;
    const UINT tx = group.groupId[0], ty = group.groupId[1];
    if (tx >= out.width || ty >= out.height || uint64_t{tx} * 8 >= depth.width ||
        uint64_t{ty} * 8 >= depth.height)
        return;
    const ID3D11Buffer* constants = group.bound.constantBuffers[0];
    float inverse[16];
    for (int i = 0; i < 16; ++i) inverse[i] = ConstantAt<float>(constants, 64 + 4 * static_cast<size_t>(i));
    const float eye[3] = {ConstantAt<float>(constants, 192), ConstantAt<float>(constants, 196),
                          ConstantAt<float>(constants, 200)};
    const float scale = ConstantAt<float>(constants, 208);
    const renTexelRect r{tx * 8, ty * 8, std::min(depth.width, tx * 8 + 8),
                         std::min(depth.height, ty * 8 + 8)};
    uint32_t flags = 0;
    float nearest = std::numeric_limits<float>::infinity(), farthest = 0.0f;
    for (UINT y = r.y0; y < r.y1; ++y) {
        float row[8];
        FirstOfRow(depth, r.x0, r.x1, y, row);
        for (UINT x = r.x0; x < r.x1; ++x) {
            const float d = row[x - r.x0];
            if (!(d > 0.0f)) {
                flags |= kRenTileFarPlane;
                continue;
            }
            flags |= kRenTileGeometry;
            // The texel's world position: its clip position through the inverse view-projection.
            const float clip[4] = {
                (static_cast<float>(x) + 0.5f) / static_cast<float>(depth.width) * 2.0f - 1.0f,
                1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(depth.height) * 2.0f, d, 1.0f};
            float world[4] = {};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) world[j] += clip[i] * inverse[i * 4 + j];
            if (!(world[3] != 0.0f)) continue;
            float squared = 0.0f;
            for (int j = 0; j < 3; ++j)
                squared += (world[j] / world[3] - eye[j]) * (world[j] / world[3] - eye[j]);
            const float distance = std::sqrt(squared);
            if (!(distance == distance)) continue;
            nearest = std::min(nearest, distance);
            farthest = std::max(farthest, distance);
        }
    }
    if ((flags & kRenTileGeometry) != 0 && farthest > scale * nearest) flags |= kRenTileDepthEdge;
    // The half-size normals under the tile's geometry, compared as stored.
    const Plane normals(group.bound.resources[kFlagsNormals]);
    if (normals.Valid() && (flags & kRenTileGeometry) != 0) {
        const uint8_t* first = nullptr;
        for (UINT y = r.y0 / 2;
             y < std::min(normals.height, (r.y1 + 1) / 2) && (flags & kRenTileNormalsVary) == 0; ++y)
            for (UINT x = r.x0 / 2; x < std::min(normals.width, (r.x1 + 1) / 2); ++x) {
                // A half texel stands for geometry when its first full texel does.
                if (!(FirstChannel(depth, std::min(2 * x, depth.width - 1),
                                   std::min(2 * y, depth.height - 1)) > 0.0f))
                    continue;
                const uint8_t* at = normals.At(x, y);
                if (first == nullptr) {
                    first = at;
                } else if (!SameElement(first, at, normals.bytes)) {
                    flags |= kRenTileNormalsVary;
                    break;
                }
            }
    }
    std::memcpy(out.At(tx, ty), &flags, 4);
}

// The bilateral step: resources 0 the float depth (target 4), 1 the depth pyramid (bound whole:
// its mip 1 is the half-size depth), 2 the velocity; writable 0 the bilateral vectors, 1 the
// dilated velocity, 2 the half-size velocity.
constexpr uint32_t kBilateralDepth = 0;
constexpr uint32_t kBilateralPyramid = 1;
constexpr uint32_t kBilateralVelocity = 2;
constexpr uint32_t kBilateralVectors = kDxFirstUavSlot + 0;
constexpr uint32_t kVelocityDilated = kDxFirstUavSlot + 1;
constexpr uint32_t kVelocityHalf = kDxFirstUavSlot + 2;
constexpr UINT kBilateralTile = 16; // a group of up to 8 x 8 texels and the ring around it

/// Mip `mip` of the texture a view shows (invalid past its mips).
Plane MipOf(const ID3D11View* view, UINT mip) {
    Plane plane(view);
    if (!plane.Valid() || mip == 0) return plane;
    ID3D11Resource* resource = view->Resource();
    const ViewRange& range = view->Range();
    const UINT level = range.firstMip + mip;
    const SubresourceLayout* layout =
        level < resource->Shape().mipLevels
            ? resource->Layout(D3D11CalcSubresource(level, 0, resource->Shape().mipLevels))
            : nullptr;
    plane.first =
        layout != nullptr
            ? resource->ElementAt(D3D11CalcSubresource(level, 0, resource->Shape().mipLevels), 0, 0, 0)
            : nullptr;
    if (layout != nullptr)
        plane.pitch = layout->rowPitch, plane.width = layout->width, plane.height = layout->height;
    return plane;
}

void Bilateral(const ComputeGroup& group) {
    const Plane depth(group.bound.resources[kBilateralDepth]);
    if (!depth.Valid()) return;
    const Plane half = MipOf(group.bound.resources[kBilateralPyramid], 1);
    const Plane velocity(group.bound.resources[kBilateralVelocity]);
    const UINT tw = std::min<UINT>(group.threads[0], kBilateralTile - 2),
               th = std::min<UINT>(group.threads[1], kBilateralTile - 2);
    const uint64_t gx = uint64_t{group.groupId[0]} * tw, gy = uint64_t{group.groupId[1]} * th;
    if (gx >= depth.width || gy >= depth.height) return;
    const UINT x0 = static_cast<UINT>(gx), y0 = static_cast<UINT>(gy);
    const UINT x1 = std::min(depth.width, x0 + tw), y1 = std::min(depth.height, y0 + th);
    // The group's depth and the ring around it (clamped at the edges).
    const UINT rx0 = x0 > 0 ? x0 - 1 : 0, ry0 = y0 > 0 ? y0 - 1 : 0;
    const UINT rx1 = std::min(depth.width, x1 + 1), ry1 = std::min(depth.height, y1 + 1);
    float tile[kBilateralTile][kBilateralTile];
    for (UINT y = ry0; y < ry1; ++y) FirstOfRow(depth, rx0, rx1, y, tile[y - ry0]);
    const auto at = [&](UINT x, UINT y) { return tile[y - ry0][x - rx0]; };

    Writer vectors(group.bound.uavs[kBilateralVectors]), dilated(group.bound.uavs[kVelocityDilated]),
        halfVelocity(group.bound.uavs[kVelocityHalf]);
    Recode toDilated(velocity, dilated), toHalf(velocity, halfVelocity);
    // The half-size depth under the group and its neighbours (clamped), read once.
    const bool halfValid = half.Valid() && half.width > 0 && half.height > 0;
    const UINT hx0 = halfValid ? std::min(x0 / 2, half.width - 1) : 0,
               hy0 = halfValid ? std::min(y0 / 2, half.height - 1) : 0;
    float halfTile[kBilateralTile][kBilateralTile];
    const UINT hrx0 = hx0 > 0 ? hx0 - 1 : 0, hry0 = hy0 > 0 ? hy0 - 1 : 0;
    UINT hrx1 = 0, hry1 = 0;
    if (halfValid) {
        hrx1 = std::min(half.width, std::min((x1 - 1) / 2, half.width - 1) + 2);
        hry1 = std::min(half.height, std::min((y1 - 1) / 2, half.height - 1) + 2);
        for (UINT y = hry0; y < hry1; ++y) FirstOfRow(half, hrx0, hrx1, y, halfTile[y - hry0]);
    }
    // One depth over the group and its ring, and one half-size depth under it (the still
    // background): no texel is nearer than another, so each takes its own velocity, and every
    // candidate is as close as its own half-size texel, so every step is (0, 0).
    bool flat = true;
    for (UINT y = ry0; y < ry1 && flat; ++y)
        for (UINT x = rx0; x < rx1; ++x)
            if (!(at(x, y) == at(rx0, ry0))) {
                flat = false;
                break;
            }
    for (UINT y = hry0; y < hry1 && flat; ++y)
        for (UINT x = hrx0; x < hrx1; ++x)
            if (!(halfTile[y - hry0][x - hrx0] == halfTile[0][0])) {
                flat = false;
                break;
            }
    if (flat) {
        const float still[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (vectors.Valid()) vectors.Fill({x0, y0, x1, y1}, still);
        // One stored velocity over the group (or none bound): both velocity products are filled
        // with it, the half-size one over the 2 x 2s whose first texel is the group's.
        bool oneVelocity = !velocity.Valid();
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (velocity.Valid() && x1 <= velocity.width && y1 <= velocity.height) {
            const uint8_t* first = velocity.At(x0, y0);
            oneVelocity = true;
            for (UINT y = y0; y < y1 && oneVelocity; ++y) {
                const uint8_t* element = velocity.At(x0, y);
                for (UINT x = x0; x < x1; ++x, element += velocity.bytes)
                    if (!SameElement(element, first, velocity.bytes)) {
                        oneVelocity = false;
                        break;
                    }
            }
            if (oneVelocity) DecodeColor(velocity.format, first, value);
        }
        if (oneVelocity) {
            if (dilated.Valid()) dilated.Fill({x0, y0, x1, y1}, value);
            if (halfVelocity.Valid())
                halfVelocity.Fill({(x0 + 1) / 2, (y0 + 1) / 2, (x1 + 1) / 2, (y1 + 1) / 2}, value);
            return;
        }
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = x0; x < x1; ++x) {
                if (dilated.Valid()) toDilated.Put(x, y, x, y);
                if (halfVelocity.Valid() && (x & 1) == 0 && (y & 1) == 0) toHalf.Put(x / 2, y / 2, x, y);
            }
        return;
    }
    for (UINT y = y0; y < y1; ++y)
        for (UINT x = x0; x < x1; ++x) {
            // The dilated velocity: that of the nearest texel of the 3 x 3 (the first of equals).
            UINT bx = x, by = y;
            for (UINT sy = y > 0 ? y - 1 : 0; sy < std::min(y + 2, depth.height); ++sy)
                for (UINT sx = x > 0 ? x - 1 : 0; sx < std::min(x + 2, depth.width); ++sx)
                    if (at(sx, sy) > at(bx, by)) bx = sx, by = sy;
            if (dilated.Valid()) toDilated.Put(x, y, bx, by);
            // The half-size velocity, at each 2 x 2's first texel: that of its nearest.
            if (halfVelocity.Valid() && (x & 1) == 0 && (y & 1) == 0) {
                bx = x, by = y;
                for (UINT sy = y; sy < std::min(y + 2, depth.height); ++sy)
                    for (UINT sx = x; sx < std::min(x + 2, depth.width); ++sx)
                        if (at(sx, sy) > at(bx, by)) bx = sx, by = sy;
                toHalf.Put(x / 2, y / 2, bx, by);
            }
            // The bilateral vector: of the half-size texel under this one and its neighbours
            // toward it, the step to the one whose depth is closest to this texel's (the first
            // of equals, in the order own, across, down, diagonal).
            if (!vectors.Valid()) continue;
            float step[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            if (halfValid) {
                const UINT hx = std::min(x / 2, half.width - 1), hy = std::min(y / 2, half.height - 1);
                const int sx = (x & 1) != 0 ? 1 : -1, sy = (y & 1) != 0 ? 1 : -1;
                const int candidates[4][2] = {{0, 0}, {sx, 0}, {0, sy}, {sx, sy}};
                float best = std::numeric_limits<float>::infinity();
                for (const auto& c : candidates) {
                    const int64_t cx = int64_t{hx} + c[0], cy = int64_t{hy} + c[1];
                    if (cx < 0 || cy < 0 || cx >= half.width || cy >= half.height) continue;
                    const float difference = std::fabs(halfTile[cy - hry0][cx - hrx0] - at(x, y));
                    if (difference < best) best = difference, step[0] = float(c[0]), step[1] = float(c[1]);
                }
            }
            vectors.Put(x, y, step);
        }
}

// The triangle's corners (-1, 1), (3, 1), (-1, -3) cover the viewport, clockwise (front facing);
// varying 0 carries the texture coordinates, 0..1 over the viewport.
void FullScreenTriangle(const VertexStageInput& in, VertexStageOutput& out) {
    const float u = in.vertexId == 1 ? 2.0f : 0.0f, v = in.vertexId == 2 ? 2.0f : 0.0f;
    out.position[0] = 2.0f * u - 1.0f;
    out.position[1] = 1.0f - 2.0f * v;
    out.position[2] = 0.0f;
    out.position[3] = 1.0f;
    out.varyings[0] = {{u, v, 0.0f, 0.0f}};
}

// The first texel of those the pixel covers, taken from the corner of its footprint (its centre
// less half the coordinates' step across a pixel): on a half-size target the top-left of each
// 2 x 2, clear of the texel edge a pixel centre falls on there.
/// The plane of a view, kept per thread while the view (by its layer id) and its resource's
/// bytes stay: the pixel stage asks for it at every pixel.
const Plane& PlaneOf(const ID3D11View* view) {
    struct Kept {
        const ID3D11View* view = nullptr;
        uint64_t id = 0;
        const uint8_t* storage = nullptr;
        Plane plane{nullptr};
    };
    static thread_local Kept kept;
    const ID3D11Resource* resource = view != nullptr ? view->Resource() : nullptr;
    const uint8_t* storage = resource != nullptr ? resource->Bytes() : nullptr;
    if (view == nullptr || view != kept.view || view->LayerId() != kept.id || storage != kept.storage) {
        kept.plane = Plane(view);
        kept.view = view;
        kept.id = view != nullptr ? view->LayerId() : 0;
        kept.storage = storage;
    }
    return kept.plane;
}

bool DepthFromTexture(const PixelStageInput& in, PixelStageOutput& out) {
    const Plane& source = PlaneOf(in.bound.resources[0]);
    float texel[4] = {};
    const float u = in.varyings[0].v[0] - 0.5f * std::fabs(Ddx(in, 0).v[0]);
    const float v = in.varyings[0].v[1] - 0.5f * std::fabs(Ddy(in, 0).v[1]);
    const float fx = u * static_cast<float>(source.width) + 0.5f,
                fy = v * static_cast<float>(source.height) + 0.5f;
    if (source.Valid() && fx >= 0.0f && fy >= 0.0f && fx < 4.0e9f && fy < 4.0e9f) {
        const auto x = static_cast<UINT>(fx), y = static_cast<UINT>(fy);
        if (x < source.width && y < source.height) DecodeColor(source.format, source.At(x, y), texel);
    }
    out.depth = texel[0] == texel[0] ? texel[0] : 0.0f;
    return true;
}

// The box culling's stand-in: the objects of the group's 64 that the set counts, clipped to the
// result buffer, read as having no result.
void CullNoResult(const ComputeGroup& group, uint32_t set) {
    const uint32_t count =
        ConstantAt<uint32_t>(group.bound.constantBuffers[0], kRenCullSetupWords + 24 + 4 * size_t{set});
    size_t words = 0;
    uint32_t* out = renCpuBufferWords(group.bound.uavs[kDxFirstUavSlot + set], &words);
    if (out == nullptr) return;
    const uint64_t end = std::min<uint64_t>({count, kRenCullMaxObjects, words});
    const uint64_t first = uint64_t{group.groupId[0]} * kRenCullObjectsPerGroup;
    for (uint64_t i = first; i < end && i < first + kRenCullObjectsPerGroup; ++i)
        out[i] = kRenGpuMaskNoResult;
}
void CullBoxesA(const ComputeGroup& group) {
    CullNoResult(group, 0);
}
void CullBoxesB(const ComputeGroup& group) {
    CullNoResult(group, 1);
}

} // namespace rendepthcpu

renTexelRect renDownsampleGroupTexels(uint32_t groupX, uint32_t groupY, uint32_t width, uint32_t height) {
    constexpr uint64_t kGroupTexels = 16; // 8 threads of 2 texels each way
    const auto clip = [](uint64_t at, uint32_t size) {
        return static_cast<uint32_t>(std::min<uint64_t>(at, size));
    };
    return {clip(groupX * kGroupTexels, width), clip(groupY * kGroupTexels, height),
            clip((uint64_t{groupX} + 1) * kGroupTexels, width),
            clip((uint64_t{groupY} + 1) * kGroupTexels, height)};
}

renTexelRect renPyramidFootprint(uint32_t mip, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const auto side = [mip](uint32_t at, uint32_t size, uint32_t* from, uint32_t* to) {
        const uint32_t mipSize = mip < 32 ? std::max<uint32_t>(1, size >> mip) : 1;
        if (at >= mipSize || size == 0) {
            *from = *to = size;
            return;
        }
        // Past mip 0 a size of one texel stands for the whole side (and no shift is needed).
        *from = at == 0 ? 0 : at << mip;
        *to = at + 1 == mipSize ? size : (at + 1) << mip;
    };
    renTexelRect r{};
    side(x, width, &r.x0, &r.x1);
    side(y, height, &r.y0, &r.y1);
    return r;
}

float renLinearDepth(float depth, float scale, float offset) {
    const float inverse = depth * scale + offset;
    if (!(inverse > 0.0f)) return 0.0f;
    const float distance = 1.0f / inverse;
    return std::isfinite(distance) ? distance : 0.0f;
}

renTexelRect renPyramidBaseFootprint(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                     uint32_t inWidth, uint32_t inHeight) {
    const auto side = [](uint32_t at, uint32_t size, uint32_t inSize, uint32_t* from, uint32_t* to) {
        if (at >= size || inSize == 0) {
            *from = *to = inSize;
            return;
        }
        *from = static_cast<uint32_t>(uint64_t{at} * inSize / size);
        *to = std::max(*from + 1, static_cast<uint32_t>((uint64_t{at + 1} * inSize + size - 1) / size));
        *to = std::min(*to, inSize);
    };
    renTexelRect r{};
    side(x, width, inWidth, &r.x0, &r.x1);
    side(y, height, inHeight, &r.y0, &r.y1);
    return r;
}

void renRegisterDepthPrograms() {
    // Each group writes only its own texels (and words), so the groups run at once.
    const auto compute = [](uint32_t id, d3d11::ComputeStage stage) {
        d3d11::CpuStages stages;
        stages.compute = stage;
        stages.groupsApart = true;
        d3d11::RegisterCpuStages(id, stages);
    };
    d3d11::CpuStages downsample;
    downsample.compute = &rendepthcpu::Downsample;
    downsample.groupsApart = true;
    downsample.groupResultBytes = sizeof(rendepthcpu::LastValuesPart);
    downsample.results = &rendepthcpu::FoldLastValues;
    d3d11::RegisterCpuStages(kRenCpuDownsampleDepth, downsample);
    compute(kRenCpuCullDownsample, &rendepthcpu::DownsampleBy32);
    compute(kRenCpuCullSecondaryDownsample, &rendepthcpu::DownsampleBy64);
    compute(kRenCpuCullMipChain, &rendepthcpu::MipChain);
    compute(kRenCpuCullPyramidBase, &rendepthcpu::PyramidBase);
    compute(kRenCpuBilateralVectors, &rendepthcpu::Bilateral);
    compute(kRenCpuTileFlags, &rendepthcpu::TileFlags);
    compute(kRenCpuCullBoxesA, &rendepthcpu::CullBoxesA);
    compute(kRenCpuCullBoxesB, &rendepthcpu::CullBoxesB);
    d3d11::CpuStages fromTexture;
    fromTexture.vertex = &rendepthcpu::FullScreenTriangle;
    fromTexture.pixel = &rendepthcpu::DepthFromTexture;
    fromTexture.writesDepth = true;
    fromTexture.varyingCount = 1;
    d3d11::RegisterCpuStages(kRenCpuDepthFromTexture, fromTexture);
    // The run report's names of the work (by the shader and the pass that runs it).
    d3d11::NameCpuProgram(kRenCpuDownsampleDepth, "downsampleDepth (PassDownsampleDepth)");
    d3d11::NameCpuProgram(kRenCpuCullDownsample, "downsampleDepth 1/32 (PassCullBoundingBoxes)");
    d3d11::NameCpuProgram(kRenCpuCullSecondaryDownsample, "downsampleDepth 1/64 (PassCullBoundingBoxes)");
    d3d11::NameCpuProgram(kRenCpuCullMipChain, "downsampleDepth mips (PassCullBoundingBoxes)");
    d3d11::NameCpuProgram(kRenCpuCullPyramidBase, "downsampleDepth base (PassCullBoundingBoxes)");
    d3d11::NameCpuProgram(kRenCpuBilateralVectors, "bilateralVectors (PassDownsampleDepth)");
    d3d11::NameCpuProgram(kRenCpuTileFlags, "downsampleFlags (PassDownsampleDepth)");
    d3d11::NameCpuProgram(kRenCpuCullBoxesA, "cullingCommon A (PassCullBoundingBoxes)");
    d3d11::NameCpuProgram(kRenCpuCullBoxesB, "cullingCommon B (PassCullBoundingBoxes)");
    d3d11::NameCpuProgram(kRenCpuDepthFromTexture, "depthFromTex (PassDownsampleDepth)");
}
