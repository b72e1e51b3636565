#include "render/passes/programs/ren_cpu_programs.h"

#include "render/passes/programs/ren_cpu_mesh.h"
#include "render/passes/programs/ren_cpu_particles.h"
#include "render/passes/programs/ren_cpu_plane.h"
#include "render/passes/ren_pass_forward_plus.h"
#include "render/passes/ren_pass_post.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/sampling.h"
#include "shim/d3d11/work_profile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace rencpu {

using namespace d3d11;

// The back end binds unordered-access views from slot 8 (after the render targets).
constexpr uint32_t kUav = 8;
constexpr uint32_t kClasses = 9;       // fine tile classes: 0-7 lit, 8 not dispatched
constexpr uint32_t kTilesPerGroup = 8; // cull and compaction groups cover 8 x 8 tiles
constexpr uint32_t kTilePixels = 8;
constexpr uint32_t kListEntryWords = 4; // tile x, tile y, class, 0
constexpr uint32_t kArgsEntryWords = 8; // three group counts, then the class's first list entry

uint32_t* BufferWords(const ID3D11View* view, size_t* words) {
    return renCpuBufferWords(view, words);
}

/// An element of up to 16 bytes as two words (fixed-size copies: no library call per texel).
struct Element16 {
    uint64_t word[2] = {0, 0};
    void Load(const uint8_t* at, UINT bytes) {
        word[1] = 0;
        switch (bytes) {
        case 16:
            std::memcpy(word, at, 16);
            break;
        case 8:
            std::memcpy(word, at, 8);
            break;
        case 4:
            word[0] = 0, std::memcpy(word, at, 4);
            break;
        case 2:
            word[0] = 0, std::memcpy(word, at, 2);
            break;
        default:
            word[0] = 0, std::memcpy(word, at, 1);
            break;
        }
    }
    void Store(uint8_t* at, UINT bytes) const {
        switch (bytes) {
        case 16:
            std::memcpy(at, word, 16);
            break;
        case 8:
            std::memcpy(at, word, 8);
            break;
        case 4:
            std::memcpy(at, word, 4);
            break;
        case 2:
            std::memcpy(at, word, 2);
            break;
        default:
            std::memcpy(at, word, 1);
            break;
        }
    }
    bool operator==(const Element16& o) const { return word[0] == o.word[0] && word[1] == o.word[1]; }
};

/// The first viewed subresource of a 2D texture view. Frames hold long runs of one value: each
/// plane keeps its last decoded element and its last encoded colour.
class Plane {
public:
    explicit Plane(const ID3D11View* view) {
        if (view == nullptr || view->Resource() == nullptr ||
            view->Resource()->Shape().dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
            return;
        // Element16 moves elements of a power-of-two size only.
        const renCpuPlane plane(view);
        if (!plane.Valid() || plane.width == 0 || plane.height == 0 || (plane.bytes & (plane.bytes - 1)) != 0)
            return;
        first_ = plane.first;
        pitch_ = plane.pitch;
        bytes_ = plane.bytes;
        width = plane.width;
        height = plane.height;
        format_ = plane.format;
    }
    bool Valid() const { return first_ != nullptr; }
    /// Zeros outside the plane or for formats without colour channels.
    void Read(UINT x, UINT y, float rgba[4]) const {
        if (!Valid() || x >= width || y >= height) {
            rgba[0] = rgba[1] = rgba[2] = 0.0f;
            rgba[3] = 1.0f;
            return;
        }
        Element16 element;
        element.Load(Element(x, y), bytes_);
        if (!haveRead_ || !(element == readBytes_)) {
            uint8_t raw[16];
            std::memcpy(raw, element.word, 16);
            if (!DecodeColor(format_, raw, read_)) read_[0] = read_[1] = read_[2] = read_[3] = 0.0f;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// gcc 12 takes the copy of the local's words for a kept pointer to it.
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
            readBytes_ = element;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
            haveRead_ = true;
        }
        rgba[0] = read_[0], rgba[1] = read_[1], rgba[2] = read_[2], rgba[3] = read_[3];
    }
    void Write(UINT x, UINT y, const float rgba[4]) {
        if (!Valid() || x >= width || y >= height) return;
        uint32_t bits[4];
        std::memcpy(bits, rgba, 16);
        if (!haveWritten_ || bits[0] != written_[0] || bits[1] != written_[1] || bits[2] != written_[2] ||
            bits[3] != written_[3]) {
            uint8_t raw[16] = {};
            EncodeColor(format_, rgba, raw);
            std::memcpy(encoded_.word, raw, 16);
            std::memcpy(written_, bits, 16);
            haveWritten_ = true;
        }
        encoded_.Store(Element(x, y), bytes_);
    }
    /// The element bytes of (x, y) when `other` has the same format: a copy needs no conversion.
    bool SameForm(const Plane& other) const {
        return Valid() && other.Valid() && format_ == other.format_;
    }
    /// `element` (this plane's encoding of one colour) into texels x0..x1-1 of row y, clipped.
    void FillRun(UINT x0, UINT x1, UINT y, const Element16& element) {
        if (!Valid() || y >= height) return;
        x1 = std::min(x1, width);
        if (x0 >= x1) return;
        uint8_t* at = Element(x0, y);
        switch (bytes_) {
        case 4:
            for (UINT x = x0; x < x1; ++x, at += 4) element.Store(at, 4);
            break;
        case 8:
            for (UINT x = x0; x < x1; ++x, at += 8) element.Store(at, 8);
            break;
        default:
            for (UINT x = x0; x < x1; ++x, at += bytes_) element.Store(at, bytes_);
            break;
        }
    }
    /// The element bytes at (x, y), which must be inside the plane.
    Element16 Raw(UINT x, UINT y) const {
        Element16 element;
        element.Load(Element(x, y), bytes_);
        return element;
    }
    void Store(UINT x, UINT y, const Element16& element) {
        if (Valid() && x < width && y < height) element.Store(Element(x, y), bytes_);
    }
    /// The element standing for `rgba` in this plane's format, as Write stores it.
    Element16 Encode(const float rgba[4]) const {
        uint8_t raw[16] = {};
        if (Valid()) EncodeColor(format_, rgba, raw);
        Element16 element;
        std::memcpy(element.word, raw, 16);
        return element;
    }
    void CopyRun(const Plane& from, UINT x, UINT y, UINT count) {
        std::memcpy(Element(x, y), from.Element(x, y), size_t{count} * bytes_);
    }
    UINT width = 0, height = 0;

private:
    uint8_t* Element(UINT x, UINT y) const {
        return first_ + size_t{y} * pitch_ + size_t{x} * bytes_;
    }
    uint8_t* first_ = nullptr;
    size_t pitch_ = 0;
    UINT bytes_ = 0;
    DXGI_FORMAT format_{};
    mutable bool haveRead_ = false;
    mutable Element16 readBytes_;
    mutable float read_[4] = {};
    bool haveWritten_ = false;
    uint32_t written_[4] = {};
    Element16 encoded_;
};

/// Constant buffer bytes (null without a buffer or when it is shorter than `bytes`).
const uint8_t* Constants(ID3D11Buffer* buffer, size_t bytes) {
    if (buffer == nullptr) return nullptr;
    const ID3D11Resource* resource = buffer;
    return resource->ByteSize() >= bytes ? resource->Bytes() : nullptr;
}
float FloatAt(const uint8_t* bytes, size_t offset) {
    float v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}
uint32_t UintAt(const uint8_t* bytes, size_t offset) {
    uint32_t v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}

// Cull: each fine tile's data entry and its class's count. The class is the tile's feature
// code; this form gives every tile class 0 (no features read from flagsBy8) and lists no lights
// per tile: the lighting reads the directional lights, which pass every tile.
void Cull(const ComputeGroup& group) {
    const uint8_t* constants =
        Constants(group.bound.constantBuffers[0], offsetof(CullPassBlock, fineDown) + 4);
    if (constants == nullptr) return;
    const uint32_t across = UintAt(constants, offsetof(CullPassBlock, fineAcross));
    const uint32_t down = UintAt(constants, offsetof(CullPassBlock, fineDown));
    size_t dataWords = 0, countWords = 0;
    uint32_t* data = BufferWords(group.bound.uavs[kUav + 0], &dataWords);
    uint32_t* counts = BufferWords(group.bound.uavs[kUav + 1],
                                   &countWords); // fine data, fine counts, coarse data, coarse counts
    if (data == nullptr || counts == nullptr || countWords < kClasses) return;
    for (uint32_t ty = 0; ty < kTilesPerGroup; ++ty)
        for (uint32_t tx = 0; tx < kTilesPerGroup; ++tx) {
            const uint32_t x = group.groupId[0] * kTilesPerGroup + tx,
                           y = group.groupId[1] * kTilesPerGroup + ty;
            if (x >= across || y >= down) continue;
            const size_t tile = size_t{y} * across + x;
            if (4 * tile + 4 > dataWords) continue;
            const uint32_t tileClass = 0;
            data[4 * tile] = tileClass;
            data[4 * tile + 1] = data[4 * tile + 2] = data[4 * tile + 3] = 0;
            ++counts[tileClass];
        }
}

// Fine compaction: each class's tiles together in the list (class c from the sum of the counts of
// the classes before it) and one dispatch entry per class: (tiles, 1, 1), its first list entry in
// word 3. Groups run in order, so the list counts serve as the classes' write cursors.
void FineCompaction(const ComputeGroup& group) {
    const uint8_t* constants = Constants(group.bound.constantBuffers[0], 12);
    if (constants == nullptr) return;
    const uint32_t across = UintAt(constants, 4), down = UintAt(constants, 8);
    size_t dataWords = 0, countWords = 0, listWords = 0, cursorWords = 0, argWords = 0;
    const uint32_t* data = BufferWords(group.bound.resources[0], &dataWords);
    const uint32_t* counts = BufferWords(group.bound.resources[1], &countWords);
    uint32_t* list = BufferWords(group.bound.uavs[kUav + 0], &listWords);
    uint32_t* cursors = BufferWords(group.bound.uavs[kUav + 1], &cursorWords);
    uint32_t* args = BufferWords(group.bound.uavs[kUav + 2], &argWords);
    if (data == nullptr || counts == nullptr || list == nullptr || cursors == nullptr || args == nullptr ||
        countWords < kClasses || cursorWords < kClasses || argWords < kClasses * kArgsEntryWords)
        return;
    uint32_t first[kClasses];
    uint32_t sum = 0;
    for (uint32_t c = 0; c < kClasses; ++c) {
        first[c] = sum;
        sum += counts[c];
        uint32_t* entry = args + c * kArgsEntryWords;
        entry[0] = counts[c];
        entry[1] = entry[2] = 1;
        entry[3] = first[c];
    }
    for (uint32_t ty = 0; ty < kTilesPerGroup; ++ty)
        for (uint32_t tx = 0; tx < kTilesPerGroup; ++tx) {
            const uint32_t x = group.groupId[0] * kTilesPerGroup + tx,
                           y = group.groupId[1] * kTilesPerGroup + ty;
            if (x >= across || y >= down) continue;
            const size_t tile = size_t{y} * across + x;
            if (4 * tile + 4 > dataWords) continue;
            const uint32_t c = std::min(data[4 * tile], kClasses - 1);
            const size_t slot = size_t{first[c]} + cursors[c];
            if (cursors[c] >= counts[c] || kListEntryWords * slot + kListEntryWords > listWords) continue;
            ++cursors[c];
            uint32_t* entry = list + kListEntryWords * slot;
            entry[0] = x;
            entry[1] = y;
            entry[2] = c;
            entry[3] = 0;
        }
}

// The deferred lighting's bindings (ForwardPlusDeferredComputeSRT): the deferred block, the
// lighting constants, then the G-buffer table; its textures follow the lighting block's 16.
constexpr uint32_t kLightingConstants = 1;
constexpr uint32_t kLightListAt = 272;
constexpr uint32_t kGBufferFirstTexture = 16;
constexpr uint32_t kGBufferDiffuse = kGBufferFirstTexture + 1;
constexpr uint32_t kGBufferNormal = kGBufferFirstTexture + 2;

// One tile of class C: every pixel takes albedo x the directional lights' N.L (the background
// clear later covers the pixels no geometry drew; the G-buffer's depth input is not the scene
// depth yet, so sky pixels are not told apart here). Left out: the first- and second-group local
// lights, fills, probes and ambient volumes, shadows, specular (target 15 is not written), global
// illumination and directional occlusion.
template <uint32_t C> void DeferredTile(const ComputeGroup& group) {
    size_t argWords = 0, listWords = 0;
    const uint32_t* args = BufferWords(group.bound.resources[0], &argWords);
    const uint32_t* list = BufferWords(group.bound.resources[2], &listWords);
    const uint8_t* constants =
        Constants(group.bound.constantBuffers[kLightingConstants], kLightListAt + kFpLightListBytes);
    if (args == nullptr || list == nullptr || constants == nullptr || argWords < kClasses * kArgsEntryWords)
        return;
    const size_t slot = size_t{args[C * kArgsEntryWords + 3]} + group.groupId[0];
    if (kListEntryWords * slot + kListEntryWords > listWords) return;
    const uint32_t tileX = list[kListEntryWords * slot], tileY = list[kListEntryWords * slot + 1];
    int32_t count;
    std::memcpy(&count, constants + kLightListAt + offsetof(ForwardPlusLightList, directionalCount), 4);
    count = std::clamp(count, 0, kFpMaxDirectional);
    float directional[kFpMaxDirectional][12];
    std::memcpy(directional, constants + kLightListAt + offsetof(ForwardPlusLightList, directional),
                sizeof directional);
    const Plane diffuse(group.bound.resources[kGBufferDiffuse]);
    const Plane normals(group.bound.resources[kGBufferNormal]);
    Plane light(group.bound.uavs[kUav + 0]);
    // Most of a tile repeats its neighbour's G-buffer texels (the background, flat facets): the
    // same texel bytes light the same.
    const bool raw = diffuse.Valid() && normals.Valid();
    Element16 lastAlbedo, lastNormal;
    bool haveLast = false;
    float out[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // A tile of one G-buffer texel throughout (the background), or with no light: one colour,
    // lit once and written row by row.
    const uint32_t left = tileX * kTilePixels, top = tileY * kTilePixels;
    if (light.Valid() && left < light.width && top < light.height) {
        const uint32_t right = std::min(left + kTilePixels, light.width),
                       bottom = std::min(top + kTilePixels, light.height);
        bool one = count == 0;
        if (!one && raw && right <= diffuse.width && bottom <= diffuse.height && right <= normals.width &&
            bottom <= normals.height) {
            const Element16 a = diffuse.Raw(left, top), b = normals.Raw(left, top);
            one = true;
            for (uint32_t y = top; y < bottom && one; ++y)
                for (uint32_t x = left; x < right; ++x)
                    if (!(diffuse.Raw(x, y) == a) || !(normals.Raw(x, y) == b)) {
                        one = false;
                        break;
                    }
            if (one) {
                float albedo[4], n[4];
                diffuse.Read(left, top, albedo);
                normals.Read(left, top, n);
                const float normal[3] = {2.0f * n[0] - 1.0f, 2.0f * n[1] - 1.0f, 2.0f * n[2] - 1.0f};
                renDeferredLightPixel(albedo, normal, &directional[0][0], count, out);
            }
        }
        if (one) {
            const Element16 element = light.Encode(out);
            for (uint32_t y = top; y < bottom; ++y) light.FillRun(left, right, y, element);
            return;
        }
    }
    for (uint32_t j = 0; j < kTilePixels; ++j)
        for (uint32_t i = 0; i < kTilePixels; ++i) {
            const uint32_t x = tileX * kTilePixels + i, y = tileY * kTilePixels + j;
            if (x >= light.width || y >= light.height) continue;
            // Without lights every pixel is black: the G-buffer need not be read.
            if (count > 0) {
                const bool inside =
                    raw && x < diffuse.width && y < diffuse.height && x < normals.width && y < normals.height;
                if (inside) {
                    const Element16 a = diffuse.Raw(x, y), b = normals.Raw(x, y);
                    if (haveLast && a == lastAlbedo && b == lastNormal) {
                        light.Write(x, y, out);
                        continue;
                    }
                    lastAlbedo = a, lastNormal = b, haveLast = true;
                }
                float albedo[4], n[4];
                diffuse.Read(x, y, albedo);
                normals.Read(x, y, n);
                const float normal[3] = {2.0f * n[0] - 1.0f, 2.0f * n[1] - 1.0f, 2.0f * n[2] - 1.0f};
                renDeferredLightPixel(albedo, normal, &directional[0][0], count, out);
                if (!inside) haveLast = false;
            }
            light.Write(x, y, out);
        }
}

// The G-buffer draw of a textured mesh: each instance placed by its instance record (the object
// block in vertex constants 0, the records in view 0, as the instanced mesh program), positions,
// texture coordinates and normals in; the base map's sample times the material's tint into the
// diffuse target and the interpolated world normal into the normal target. A draw whose layout gives no
// normal (or a zero one) writes the facet's normal, from the world position's screen derivatives. A faded
// part (the object block's opacity, handed on as varying 3) covers only its share of the pixels:
// a blend would leave the deferred lighting and the background clear a mixed texel to read.
// Left out: the other G-buffer targets.
void GBufferVertex(const VertexStageInput& in, VertexStageOutput& out) {
    const d3d11::ID3D11Resource* block = in.constantBuffers[0];
    const float position[3] = {in.inputs[0].v[0], in.inputs[0].v[1], in.inputs[0].v[2]};
    static constexpr float kNone[3] = {0.0f, 0.0f, 0.0f};
    const float* normal = in.inputCount > 2 ? in.inputs[2].v : kNone;
    float world[4], worldNormal[3];
    renInstancedPlaceLit(block != nullptr ? block->Bytes() : nullptr,
                         block != nullptr ? block->ByteSize() : 0,
                         in.resources != nullptr ? in.resources[0] : nullptr, in.instanceId, position, normal,
                         world, out.position, worldNormal);
    out.varyings[0] = {{in.inputs[1].v[0], in.inputs[1].v[1], 0.0f, 0.0f}};
    out.varyings[1] = {{world[0], world[1], world[2], 0.0f}};
    out.varyings[2] = {{worldNormal[0], worldNormal[1], worldNormal[2], 0.0f}};
    out.varyings[3] = {{renObjectOpacity(block != nullptr ? block->Bytes() : nullptr,
                                         block != nullptr ? block->ByteSize() : 0),
                        0.0f, 0.0f, 0.0f}};
}

// The pixel's normal: the interpolated one renormalised, or the facet's where there is none.
void SurfaceNormal(const PixelStageInput& in, float n[3]) {
    const float* v = in.varyings[2].v;
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 1e-3f && std::isfinite(length)) {
        for (int c = 0; c < 3; ++c) n[c] = v[c] / length;
        return;
    }
    renFacetNormal(Ddx(in, 1).v, Ddy(in, 1).v, n);
}

// The material's tint: the first three floats of its constants (pixel buffer 0, as the draw
// binds the material block). A draw without that buffer keeps its base map as it is; a value
// that is not finite reads as black rather than spreading through the lighting.
void MaterialTint(const PixelStageInput& in, float tint[3]) {
    ID3D11Buffer* block = in.bound.constantBuffers != nullptr ? in.bound.constantBuffers[0] : nullptr;
    if (block == nullptr || block->ByteSize() < 3 * sizeof(float)) {
        tint[0] = tint[1] = tint[2] = 1.0f;
        return;
    }
    ReadFloats(block, tint, 3);
    for (int c = 0; c < 3; ++c) tint[c] = std::isfinite(tint[c]) ? std::clamp(tint[c], 0.0f, 1.0f) : 0.0f;
}

// The base map's sample at varying 0's coordinates, or white where no base map is bound.
Texel BaseMapOrWhite(const PixelStageInput& in) {
    if (in.bound.resources[0] == nullptr) return Texel{1.0f, 1.0f, 1.0f, 1.0f};
    const Float4 dx = Ddx(in, 0), dy = Ddy(in, 0);
    return Sample(in.bound.resources[0], in.bound.samplers[0],
                  {in.varyings[0].v[0], in.varyings[0].v[1], 0, 0}, {dx.v[0], dx.v[1], 0, 0},
                  {dy.v[0], dy.v[1], 0, 0});
}

bool GBufferPixel(const PixelStageInput& in, PixelStageOutput& out) {
    if (in.varyingCount > 3 && !renScreenDoorKeeps(in.varyings[3].v[0], static_cast<uint32_t>(in.position[0]),
                                                   static_cast<uint32_t>(in.position[1])))
        return false;
    // Without a base map the surface is white under its tint.
    const Texel texel = BaseMapOrWhite(in);
    float tint[3];
    MaterialTint(in, tint);
    out.targets[0] = {{texel[0] * tint[0], texel[1] * tint[1], texel[2] * tint[2], texel[3]}};
    float n[3];
    SurfaceNormal(in, n);
    out.targets[1] = {{0.5f * n[0] + 0.5f, 0.5f * n[1] + 0.5f, 0.5f * n[2] + 0.5f, 1.0f}};
    return true;
}

// A skinned mesh's G-buffer draw: placed by its joint palette (blend indices in input 2,
// weights in input 3), shaded as the textured mesh.
void GBufferSkinnedVertex(const VertexStageInput& in, VertexStageOutput& out) {
    const d3d11::ID3D11Resource* block = in.constantBuffers[0];
    const float position[3] = {in.inputs[0].v[0], in.inputs[0].v[1], in.inputs[0].v[2]};
    static constexpr float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* indices = in.inputCount > 3 ? in.inputs[2].v : kNone;
    const float* weights = in.inputCount > 3 ? in.inputs[3].v : kNone;
    float world[4];
    renSkinnedPlace(block != nullptr ? block->Bytes() : nullptr, block != nullptr ? block->ByteSize() : 0,
                    in.resources != nullptr ? in.resources[0] : nullptr, in.instanceId, position, indices,
                    weights, world, out.position);
    out.varyings[0] = {{in.inputs[1].v[0], in.inputs[1].v[1], 0.0f, 0.0f}};
    out.varyings[1] = {{world[0], world[1], world[2], 0.0f}};
    out.varyings[2] = {{0.0f, 0.0f, 0.0f, 0.0f}}; // the facet's normal
    out.varyings[3] = {{renObjectOpacity(block != nullptr ? block->Bytes() : nullptr,
                                         block != nullptr ? block->ByteSize() : 0),
                        0.0f, 0.0f, 0.0f}};
}

// A text quad: placed as a mesh is, with the glyph's texture coordinates and its colour.
void TextVertex(const VertexStageInput& in, VertexStageOutput& out) {
    GBufferVertex(in, out);
    out.varyings[2] = in.inputCount > 2 ? in.inputs[2] : Float4{{1.0f, 1.0f, 1.0f, 1.0f}};
}

// The glyph's coverage is the font texture's alpha (a distance field: inside from 0.5 up); the
// G-buffer takes the quad's colour where the glyph covers, the facet's normal as a mesh's.
bool TextPixel(const PixelStageInput& in, PixelStageOutput& out) {
    const Float4 dx = Ddx(in, 0), dy = Ddy(in, 0);
    const Texel texel =
        Sample(in.bound.resources[0], in.bound.samplers[0], {in.varyings[0].v[0], in.varyings[0].v[1], 0, 0},
               {dx.v[0], dx.v[1], 0, 0}, {dy.v[0], dy.v[1], 0, 0});
    const Float4& colour = in.varyings[2];
    if (!(texel[3] * colour.v[3] >= 0.5f)) return false;
    out.targets[0] = {{std::clamp(colour.v[0], 0.0f, 1.0f), std::clamp(colour.v[1], 0.0f, 1.0f),
                       std::clamp(colour.v[2], 0.0f, 1.0f), 1.0f}};
    float n[3];
    renFacetNormal(Ddx(in, 1).v, Ddy(in, 1).v, n);
    out.targets[1] = {{0.5f * n[0] + 0.5f, 0.5f * n[1] + 0.5f, 0.5f * n[2] + 0.5f, 1.0f}};
    return true;
}

// The interface's quads: placed as a mesh's instance, with the vertex colour and the draw's
// opacity carried to the pixel.
void UiMeshVertex(const VertexStageInput& in, VertexStageOutput& out) {
    GBufferVertex(in, out);
    out.varyings[2] = in.inputCount > 2 ? in.inputs[2] : Float4{{1.0f, 1.0f, 1.0f, 1.0f}};
}

bool UiMeshPixel(const PixelStageInput& in, PixelStageOutput& out) {
    const Texel texel = BaseMapOrWhite(in);
    const Float4& colour = in.varyings[2];
    const float opacity = std::clamp(in.varyings[3].v[0], 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) out.targets[0].v[c] = std::clamp(texel[c] * colour.v[c], 0.0f, 1.0f);
    out.targets[0].v[3] = std::clamp(texel[3] * colour.v[3] * opacity, 0.0f, 1.0f);
    return out.targets[0].v[3] > 0.0f;
}

// The combined pass's draws bind the full-resolution block on the pixel stage: its constants
// in buffer 0, its textures from slot 0.
constexpr size_t kToneModeAt = 4 * (104 + 7);
constexpr size_t kFeedbackAt = 4 * (104 + 8);
constexpr uint32_t kTemporalCurrent = 5;  // the temporal pair's current member
constexpr uint32_t kResolvedHistory = 10; // last frame's resolved member
constexpr uint32_t kResolvedOutput = 11;  // this frame's resolved member (the upscalers' output)

/// Every pixel of render target 0 in the draw's covered rectangle from the source texel at the
/// same relative place, through `shade`.
template <typename Shade>
void FullScreen(ID3D11DeviceContext& context, const ID3D11ShaderResourceView* input, Shade shade) {
    const PipelineState& state = context.State();
    const Plane source(input);
    Plane target(state.renderTargets[0]);
    if (!source.Valid() || !target.Valid()) return;
    const D3D11_RECT rect = CoveredRect(state, target.width, target.height);
    const int64_t width = std::max<int64_t>(rect.right - rect.left, 1);
    const int64_t height = std::max<int64_t>(rect.bottom - rect.top, 1);
    const bool sameSize = source.width == width && source.height == height;
    ForEachBand(context, rect, [&](const D3D11_RECT& band) {
        // Each band keeps its own last texel (the planes' own caches are per band too).
        const Plane from = source;
        Plane to = target;
        Element16 lastIn, lastOut;
        bool haveLast = false;
        for (LONG y = band.top; y < band.bottom; ++y) {
            const UINT sy = static_cast<UINT>(
                std::min<int64_t>((y - rect.top) * source.height / height, source.height - 1));
            for (LONG x = rect.left; x < rect.right; ++x) {
                const UINT sx = sameSize ? static_cast<UINT>(x - rect.left)
                                         : static_cast<UINT>(std::min<int64_t>(
                                               (x - rect.left) * source.width / width, source.width - 1));
                // The target's element depends only on the source's: a texel equal to the last one
                // stores the last result.
                const Element16 in = from.Raw(sx, sy);
                if (!haveLast || !(in == lastIn)) {
                    float rgba[4];
                    from.Read(sx, sy, rgba);
                    shade(rgba);
                    lastOut = to.Encode(rgba);
                    lastIn = in;
                    haveLast = true;
                }
                to.Store(static_cast<UINT>(x), static_cast<UINT>(y), lastOut);
            }
        }
    });
}

// Full-resolution draw: the lit scene into the temporal target. Left out: depth of field, bloom,
// the transparent and refractive layers, motion blur and the optional full-resolution effects.
void PostFullRes(ID3D11DeviceContext& context, const CpuInvocation&) {
    FullScreen(context, context.State().stages[kStagePixel].resources[kRenFullResSceneTexture],
               [](float*) {});
}

/// As FullScreen, with the pixel's place in the covered rectangle (0..1 from its top left
/// corner, at the pixel's centre) given to `shade`; every pixel is shaded on its own.
template <typename Shade>
void FullScreenAt(ID3D11DeviceContext& context, const ID3D11ShaderResourceView* input, Shade shade) {
    const PipelineState& state = context.State();
    const Plane source(input);
    Plane target(state.renderTargets[0]);
    if (!source.Valid() || !target.Valid()) return;
    const D3D11_RECT rect = CoveredRect(state, target.width, target.height);
    const int64_t width = std::max<int64_t>(rect.right - rect.left, 1);
    const int64_t height = std::max<int64_t>(rect.bottom - rect.top, 1);
    ForEachBand(context, rect, [&](const D3D11_RECT& band) {
        const Plane from = source;
        Plane to = target;
        for (LONG y = band.top; y < band.bottom; ++y) {
            const UINT sy = static_cast<UINT>(
                std::min<int64_t>((y - rect.top) * source.height / height, source.height - 1));
            const float v = (static_cast<float>(y - rect.top) + 0.5f) / static_cast<float>(height);
            for (LONG x = rect.left; x < rect.right; ++x) {
                const UINT sx = static_cast<UINT>(
                    std::min<int64_t>((x - rect.left) * source.width / width, source.width - 1));
                float rgba[4];
                from.Read(sx, sy, rgba);
                shade(rgba, (static_cast<float>(x - rect.left) + 0.5f) / static_cast<float>(width), v);
                to.Write(static_cast<UINT>(x), static_cast<UINT>(y), rgba);
            }
        }
    });
}

// Final combine: this frame's resolved colour scaled by the published exposure, through the
// tone curve of the frame's tone mode, darkened toward the corners by the vignette while one is
// blended, into the frame buffer. Left out: colour grading, film grain, lens distortion and the
// HDR output forms.
void PostFinal(ID3D11DeviceContext& context, const CpuInvocation&) {
    const uint8_t* constants = Constants(context.State().stages[kStagePixel].constantBuffers[0],
                                         4 * (kRenFullResVignette + kRenFullResVignetteFloats));
    const float toneMode = constants != nullptr ? FloatAt(constants, kToneModeAt) : 0.0f;
    float exposure = constants != nullptr ? FloatAt(constants, 4 * kRenFullResExposureScale) : 1.0f;
    if (!(exposure > 0.0f && exposure < 1e30f)) exposure = 1.0f; // a block without one: unscaled
    float vignette[kRenFullResVignetteFloats] = {};
    if (constants != nullptr)
        for (uint32_t i = 0; i < kRenFullResVignetteFloats; ++i)
            vignette[i] = FloatAt(constants, 4 * (kRenFullResVignette + i));
    const auto tone = [toneMode, exposure](float* rgba) {
        for (int c = 0; c < 3; ++c) rgba[c] = renPostToneCurve(rgba[c] * exposure, toneMode);
        rgba[3] = 1.0f;
    };
    const ID3D11ShaderResourceView* input = context.State().stages[kStagePixel].resources[kResolvedOutput];
    if (vignette[0] == 0.0f) {
        FullScreen(context, input, tone);
        return;
    }
    FullScreenAt(context, input, [&](float* rgba, float u, float v) {
        tone(rgba);
        const float w = renVignetteWeight(u, v, vignette[2], vignette[3]);
        for (int c = 0; c < 3; ++c) {
            const float lit = rgba[c] * vignette[1];
            rgba[c] = lit + (vignette[4 + c] - lit) * w;
        }
    });
}

// Temporal resolve, one 8 x 8 tile a group: last frame's resolved colour held to this frame's
// 3 x 3 neighbourhood and blended in by the frame's feedback. Left out: reprojection by the
// motion vectors (the history is read at the same pixel), the rejection mask and sharpening.
void PostTemporal(const ComputeGroup& group) {
    const Plane current(group.bound.resources[kTemporalCurrent]);
    const Plane history(group.bound.resources[kResolvedHistory]);
    Plane output(group.bound.uavs[kUav + 0]);
    const uint8_t* constants = Constants(group.bound.constantBuffers[0], kFeedbackAt + 4);
    const bool temporal = constants != nullptr && FloatAt(constants, 4 * kRenFullResTemporalFlag) != 0.0f;
    float feedback =
        temporal && history.Valid() && history.width == output.width && history.height == output.height
            ? FloatAt(constants, kFeedbackAt)
            : 0.0f;
    if (!(feedback > 0.0f && feedback < 1.0f)) feedback = 0.0f; // the current frame alone
    if (!current.Valid() || !output.Valid()) return;
    const uint32_t left = group.groupId[0] * kTilePixels, top = group.groupId[1] * kTilePixels;
    if (feedback == 0.0f && output.SameForm(current) && current.width == output.width &&
        current.height == output.height) {
        // The current frame alone, in the same format: the tile's rows as they are.
        if (left >= output.width) return;
        const UINT run = std::min(kTilePixels, output.width - left);
        for (uint32_t y = top; y < std::min(top + kTilePixels, output.height); ++y)
            output.CopyRun(current, left, y, run);
        return;
    }
    // The tile's texels of the current frame with a one-texel border (edges repeat).
    constexpr int kSide = kTilePixels + 2;
    float tile[kSide][kSide][4];
    const int64_t x0 = int64_t{group.groupId[0]} * kTilePixels - 1,
                  y0 = int64_t{group.groupId[1]} * kTilePixels - 1;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
            current.Read(static_cast<UINT>(std::clamp<int64_t>(x0 + i, 0, current.width - 1)),
                         static_cast<UINT>(std::clamp<int64_t>(y0 + j, 0, current.height - 1)), tile[j][i]);
    for (uint32_t j = 0; j < kTilePixels; ++j)
        for (uint32_t i = 0; i < kTilePixels; ++i) {
            const uint32_t x = group.groupId[0] * kTilePixels + i, y = group.groupId[1] * kTilePixels + j;
            if (x >= output.width || y >= output.height) continue;
            const float* centre = tile[j + 1][i + 1];
            if (feedback == 0.0f) {
                output.Write(x, y, centre);
                continue;
            }
            float lo[4], hi[4];
            std::memcpy(lo, centre, sizeof lo);
            std::memcpy(hi, centre, sizeof hi);
            for (uint32_t dy = 0; dy < 3; ++dy)
                for (uint32_t dx = 0; dx < 3; ++dx)
                    for (int c = 0; c < 4; ++c) {
                        lo[c] = std::min(lo[c], tile[j + dy][i + dx][c]);
                        hi[c] = std::max(hi[c], tile[j + dy][i + dx][c]);
                    }
            float past[4] = {};
            if (feedback != 0.0f) history.Read(x, y, past);
            float out[4];
            for (int c = 0; c < 4; ++c)
                out[c] = renTemporalResolve(centre[c], past[c], lo[c], hi[c], feedback);
            output.Write(x, y, out);
        }
}

// "setcolor.hlsl" serves two blocks: a clear's 16-byte colour (the layer's fill) and the
// background clear's 480-byte ClearColorPS block, whose background colour (floats 41-43) times
// its exposure scale (float 44) goes to every bound target where the pipeline's depth and
// stencil tests pass for the full-screen triangle (depth 0, the front face), so only the pixels no
// geometry marked take it. The tests write nothing. Left out: the environment map, its rotation,
// fog and the mirror form.
constexpr size_t kBackgroundBlockBytes = 480;
constexpr size_t kBackgroundColourAt = 164;
constexpr size_t kBackgroundExposureAt = 176;

void SetColour(ID3D11DeviceContext& context, const CpuInvocation& invocation) {
    const PipelineState& state = context.State();
    const uint8_t* constants = Constants(state.stages[kStagePixel].constantBuffers[0], kBackgroundBlockBytes);
    if (constants == nullptr) {
        if (CpuProgram fill = FindCpuProgram(kCpuProgramFill)) fill(context, invocation);
        return;
    }
    const float scale = FloatAt(constants, kBackgroundExposureAt);
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int c = 0; c < 3; ++c) {
        const float v = FloatAt(constants, kBackgroundColourAt + 4 * c) * scale;
        colour[c] = std::isfinite(v) ? v : 0.0f;
    }
    // The tests of the bound state, when it has a depth view to test against.
    const ID3D11DepthStencilView* depthView = state.depthStencilView;
    const ID3D11DepthStencilState* tests = state.depthStencil;
    ID3D11Resource* depth = depthView != nullptr ? depthView->Resource() : nullptr;
    D3D11_DEPTH_STENCIL_DESC desc{};
    if (tests != nullptr) desc = tests->Desc();
    const bool testing = depth != nullptr && tests != nullptr && (desc.DepthEnable || desc.StencilEnable);
    const UINT depthSub = testing
                              ? D3D11CalcSubresource(depthView->Range().firstMip,
                                                     depthView->Range().firstSlice, depth->Shape().mipLevels)
                              : 0;
    const UINT elementBytes = testing ? GetFormatInfo(depthView->Format()).bytes : 0;
    const SubresourceLayout* depthLayout = testing ? depth->Layout(depthSub) : nullptr;
    const uint8_t* depthBytes = depthLayout != nullptr ? depth->Bytes() + depthLayout->offset : nullptr;
    const UINT reference = state.stencilRef & desc.StencilReadMask;
    Plane targets[8] = {Plane(state.renderTargets[0]), Plane(state.renderTargets[1]),
                        Plane(state.renderTargets[2]), Plane(state.renderTargets[3]),
                        Plane(state.renderTargets[4]), Plane(state.renderTargets[5]),
                        Plane(state.renderTargets[6]), Plane(state.renderTargets[7])};
    UINT width = 0, height = 0;
    for (const Plane& t : targets)
        if (t.Valid()) width = std::max(width, t.width), height = std::max(height, t.height);
    const D3D11_RECT rect = CoveredRect(state, width, height);
    // One colour for every target: each target's element is encoded once.
    Element16 encoded[8];
    for (int t = 0; t < 8; ++t) encoded[t] = targets[t].Encode(colour);
    const auto fill = [&](LONG x0, LONG x1, LONG y) {
        if (x0 >= x1) return;
        for (int t = 0; t < 8; ++t)
            targets[t].FillRun(static_cast<UINT>(x0), static_cast<UINT>(x1), static_cast<UINT>(y),
                               encoded[t]);
    };
    if (!testing) {
        ForEachBand(context, rect, [&](const D3D11_RECT& band) {
            for (LONG y = band.top; y < band.bottom; ++y) fill(rect.left, rect.right, y);
        });
        return;
    }
    if (depthBytes == nullptr || elementBytes == 0 || elementBytes > 16) return;
    const LONG right = std::min<LONG>(rect.right, static_cast<LONG>(depthLayout->width));
    const LONG bottom = std::min<LONG>(rect.bottom, static_cast<LONG>(depthLayout->height));
    ForEachBand(context, {rect.left, rect.top, right, bottom}, [&](const D3D11_RECT& band) {
        Element16 last;
        bool haveLast = false, lastPasses = true;
        for (LONG y = band.top; y < band.bottom; ++y) {
            const uint8_t* row = depthBytes + size_t(y) * depthLayout->rowPitch;
            LONG runStart = rect.left;
            for (LONG x = rect.left; x < right; ++x) {
                const uint8_t* at = row + size_t(x) * elementBytes;
                Element16 element;
                element.Load(at, elementBytes);
                if (!haveLast || !(element == last)) {
                    float stored = 0.0f;
                    uint8_t stencil = 0;
                    DecodeDepthStencil(depthView->Format(), at, &stored, &stencil);
                    lastPasses = (!desc.StencilEnable ||
                                  ComparisonPasses(desc.FrontFace.StencilFunc, static_cast<float>(reference),
                                                   static_cast<float>(stencil & desc.StencilReadMask))) &&
                                 (!desc.DepthEnable || ComparisonPasses(desc.DepthFunc, 0.0f, stored));
                    last = element;
                    haveLast = true;
                }
                if (!lastPasses) {
                    fill(runStart, x, y);
                    runStart = x + 1;
                }
            }
            fill(runStart, right, y);
        }
    });
}

} // namespace rencpu

void renDeferredLightPixel(const float albedo[3], const float normal[3], const float* lights, int32_t count,
                           float out[3]) {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t l = 0; l < count; ++l) {
        const float* r = lights + 12 * l;
        // The direction is the light's z axis; it shines along -z, so z is the way to the light.
        const float nDotL = normal[0] * r[0] + normal[1] * r[1] + normal[2] * r[2];
        if (!(nDotL > 0.0f)) continue;
        for (int c = 0; c < 3; ++c) sum[c] += r[4 + c] * nDotL;
    }
    for (int c = 0; c < 3; ++c) {
        const float v = albedo[c] * sum[c];
        out[c] = std::isfinite(v) ? v : 0.0f;
    }
}

void renFacetNormal(const float dx[3], const float dy[3], float out[3]) {
    // Screen x runs right and y down; in the right-handed world dx x dy points away from the
    // eye, so dy x dx is the visible side's normal.
    const float n[3] = {dy[1] * dx[2] - dy[2] * dx[1], dy[2] * dx[0] - dy[0] * dx[2],
                        dy[0] * dx[1] - dy[1] * dx[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    for (int c = 0; c < 3; ++c) out[c] = n[c] / length;
}

float renPostToneCurve(float value, float toneMode) {
    if (!(value > 0.0f) || !std::isfinite(value)) return 0.0f;
    if (toneMode == 0.0f) return std::min(value, 1.0f);
    return value / (1.0f + value);
}

float renVignetteWeight(float u, float v, float falloff, float scale) {
    const float exponent = falloff * scale;
    if (!(exponent > 0.0f) || !std::isfinite(exponent)) return 0.0f;
    const float x = 2.0f * u - 1.0f, y = 2.0f * v - 1.0f;
    const float r = std::min(std::sqrt(0.5f * (x * x + y * y)), 1.0f);
    return std::pow(r, exponent);
}

float renTemporalResolve(float current, float history, float lo, float hi, float feedback) {
    if (!(feedback > 0.0f && feedback < 1.0f) || !std::isfinite(history)) return current;
    const float held = std::clamp(history, lo, hi);
    return current + feedback * (held - current);
}

void renRegisterCpuPrograms() {
    using namespace d3d11;
    renRegisterCpuMeshPrograms();
    CpuStages cull;
    cull.compute = &rencpu::Cull;
    RegisterCpuStages(kRenCpuForwardPlusCull, cull);
    CpuStages compaction;
    compaction.compute = &rencpu::FineCompaction;
    RegisterCpuStages(kRenCpuFineCompaction, compaction);
    const ComputeStage deferred[8] = {&rencpu::DeferredTile<0>, &rencpu::DeferredTile<1>,
                                      &rencpu::DeferredTile<2>, &rencpu::DeferredTile<3>,
                                      &rencpu::DeferredTile<4>, &rencpu::DeferredTile<5>,
                                      &rencpu::DeferredTile<6>, &rencpu::DeferredTile<7>};
    for (uint32_t c = 0; c < 8; ++c) {
        CpuStages stages;
        stages.compute = deferred[c];
        stages.groupsApart = true; // each group lights its own tile of the list
        RegisterCpuStages(kRenCpuDeferredLighting + c, stages);
    }
    CpuStages gbuffer;
    gbuffer.vertex = &rencpu::GBufferVertex;
    gbuffer.pixel = &rencpu::GBufferPixel;
    gbuffer.varyingCount = 4;
    RegisterCpuStages(kRenCpuGBufferMesh, gbuffer);
    CpuStages skinned = gbuffer;
    skinned.vertex = &rencpu::GBufferSkinnedVertex;
    RegisterCpuStages(kRenCpuGBufferSkinnedMesh, skinned);
    CpuStages text;
    text.vertex = &rencpu::TextVertex;
    text.pixel = &rencpu::TextPixel;
    text.varyingCount = 3;
    RegisterCpuStages(kRenCpuTextMesh, text);
    CpuStages ui;
    ui.vertex = &rencpu::UiMeshVertex;
    ui.pixel = &rencpu::UiMeshPixel;
    ui.varyingCount = 4;
    RegisterCpuStages(kRenCpuUiMesh, ui);
    CpuStages temporal;
    temporal.compute = &rencpu::PostTemporal;
    temporal.groupsApart = true; // each group resolves its own 8 x 8 texels
    RegisterCpuStages(kRenCpuPostTemporal, temporal);
    RegisterCpuProgram(kRenCpuPostFullRes, &rencpu::PostFullRes);
    RegisterCpuProgram(kRenCpuPostFinal, &rencpu::PostFinal);
    RegisterCpuProgram(kRenCpuSetColour, &rencpu::SetColour);
    renRegisterCpuDecalProgram();
    renRegisterCpuParticlePrograms();
    // The run report's names of the work (by the shader and the pass that runs it).
    NameCpuProgram(kRenCpuForwardPlusCull, "forwardPlusCullPass (PassForwardPlus)");
    NameCpuProgram(kRenCpuFineCompaction, "compactCullingResults (PassForwardPlus)");
    for (uint32_t c = 0; c < 8; ++c) {
        char name[64];
        std::snprintf(name, sizeof name, "forwardPlusDeferredCompute %u (PassForwardPlusLighting)", c);
        NameCpuProgram(kRenCpuDeferredLighting + c, name);
    }
    NameCpuProgram(kRenCpuPostFullRes, "posteffectscombined full resolution (PassCombinedPostEffects)");
    NameCpuProgram(kRenCpuPostTemporal, "posteffectscombined temporal (PassCombinedPostEffects)");
    NameCpuProgram(kRenCpuPostFinal, "posteffectscombined final (PassCombinedPostEffects)");
    NameCpuProgram(kRenCpuSetColour, "setcolor (PassClear, clearBackground)");
    NameCpuProgram(kRenCpuDecal, "decal (decal draws)");
    NameCpuProgram(kRenCpuGBufferMesh, "gbufferMesh (mesh draws)");
    NameCpuProgram(kRenCpuGBufferSkinnedMesh, "gbufferSkinnedMesh (mesh draws)");
    NameCpuProgram(kRenCpuTextMesh, "textMesh (text draws)");
    NameCpuProgram(kRenCpuUiMesh, "uiMesh (interface draws)");
    NameCpuProgram(kRenCpuInstancedMesh, "instancedMesh (mesh draws)");
    NameCpuProgram(kRenCpuParticleSprite, "particleSprite (particle draws)");
    NameCpuProgram(kRenCpuParticleSimulation, "particleSimulation (PassParticles)");
    NameCpuProgram(kRenCpuParticleMiniModels, "particleSimulation variant 1 (PassParticles)");
    NameCpuProgram(kRenCpuParticleEmission, "particleEmission (PassParticles)");
}
