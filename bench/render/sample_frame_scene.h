// One frame of the sample level as our frame draws it, taken from the headless layer's draws so
// that a peer can draw the same: every G-buffer draw's triangles placed in the world (the
// instance records and joint palettes applied as our vertex programs apply them), its base map
// with its mips, its sampler and tint; the camera; the directional lights, the background, the
// tone curve and gamma the frame's passes read; the programs the frame ran, in order; and the
// presented picture as RGBA8. It is taken in a child process, which boots the engine, runs a few
// frames, records one and hands the bytes back through a pipe: the benchmark's own process keeps
// its heaps for its own boot, and llvmpipe's compiler stays out of the engine's.
#pragma once

#include "bench/render/sample_frame_audit.h"
#include "bench/sample_boot.h"
#include "core/math/mat44.h"
#include "render/dx11/dx_frame.h"
#include "render/passes/programs/ren_cpu_mesh.h"
#include "render/passes/programs/ren_cpu_particles.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/ren_pass_forward_plus.h"
#include "render/passes/ren_pass_post.h"
#include "render/ren/draw/ren_draw_bindings.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/pipeline_objects.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/swap_chain_capture.h"
#include "shim/win32/process_allocator.h"
#include "shim/win32/thread.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace benchscene {

// The render thread records into these: no engine heap is current there for the bench's sake.
template <class T> using Vec = std::vector<T, win32::ProcessAllocator<T>>;

/// Floats a vertex: world position, texture coordinates, world normal (zero: the facet's), colour.
constexpr int kVertexFloats = 12;

// A base map copied out once per resource by TakeTexture. Each entry of mips is a tightly packed
// level, four bytes a texel, and width and height are those of the top level.
struct Texture {
    uint32_t width = 0, height = 0;
    // Set for the two 8-bit sRGB formats, whose bytes are copied still encoded, so whoever samples
    // them has the decoding left to do.
    bool srgb = false;
    Vec<Vec<uint8_t>> mips; // RGBA8 rows, top first
};

// A self-contained mesh: every instance is already placed in the world and appended to vertices,
// and indices count into this draw's own vertices, not into the engine's buffers.
struct Draw {
    uint32_t program = 0; // the pixel stage's CPU program: mesh, text or skinned mesh
    Vec<float> vertices;
    Vec<uint32_t> indices;
    float tint[3] = {1, 1, 1};
    int32_t texture = -1; // into Scene::textures; -1: white
    // These defaults stand when the draw binds no sampler.
    bool linear = true, mips = true, wrap = true;
    uint32_t cull = 1; // D3D11_CULL_MODE: 1 none, 2 front, 3 back
    bool frontCounterClockwise = false;
};

/// A decal box: its corners' extent, the clip transform of its draw, the tint and opacity.
struct Decal {
    // The first 64 bytes of vertex constants 0; floats the buffer is too short for read as zero.
    float toClip[16] = {}; // rows
    float lo[3] = {}, hi[3] = {};
    float tint[3] = {};
    float opacity = 0.0f;
};

/// Floats a sprite corner: clip position, the record's colour, its centre and normal-map intensity.
constexpr int kSpriteFloats = 12;
// Bytes over four gives floats. With the 64 slots of 80 bytes the sprite shader declares, that is
// 1280 floats, its 320 vec4.
constexpr int kSpriteTableFloats = kRenParticleSpriteLights * kRenParticleSpriteLightBytes / 4;

/// A particle sprite draw: its quads' corners as our vertex program places them, the view's
/// light table and camera they are lit by (none: drawn unlit), with the draw's blend and depth
/// test (D3D11 enumerations).
struct Sprites {
    // One entry per corner drawn, never shared between triangles, so indices simply count up from
    // 0.
    Vec<float> corners;
    Vec<uint32_t> indices;
    // 1 only when the view block was long enough for the whole light table; otherwise eye, back
    // and table stay zero and must not be used.
    uint32_t lit = 0;
    float eye[3] = {}, back[3] = {};
    float table[kSpriteTableFloats] = {};
    // Stays all zero, blending off, when the draw has no blend state bound.
    uint32_t blend[3] = {}; // enabled, source, destination
    uint32_t depth[3] = {}; // enabled, function, written
};

// Filled by Observe and OnPresent in the child, flattened by Write and rebuilt by Read in the
// parent. A new field has to be added to both of those, at the same place in the order, or
// everything after it reads back shifted.
struct Scene {
    // Each G-buffer draw with a long enough constant block overwrites this, so the last one
    // recorded stands for the frame.
    float viewProjection[16] = {}; // rows: clip = M (world, 1)
    int32_t lightCount = 0;
    float lights[kFpMaxDirectional][12] = {}; // direction at 0-2, colour at 4-6
    float background[3] = {};                 // colour x exposure
    // Neutral values for a frame that runs without the pass concerned: no exposure change, no
    // history, gamma of one.
    float toneMode = 0.0f, exposure = 1.0f, feedback = 0.0f, gamma = 1.0f;
    bool vignette = false;
    Vec<Draw> draws;
    Vec<Decal> decals;
    Vec<Sprites> sprites;
    Vec<Texture> textures;
    // Holds 0 where the stage's shader has no CPU program or no shader is bound; buffer and
    // texture writes leave no entry.
    Vec<uint32_t> programs; // each executed draw's and dispatch's program, in order
    uint32_t width = 0, height = 0;
    // Rows are width x 4 bytes with no padding. Empty when the presented buffer could not be
    // converted.
    Vec<uint8_t> present; // RGBA8
};

// Recording ---------------------------------------------------------------------------------

struct Recorder {
    Scene scene;
    // Runs parallel to scene.textures: entry i here is the resource that texture i was copied
    // from. The two must grow together, as Draw::texture is an index into both.
    Vec<const d3d11::ID3D11Resource*> textureSources;
    // OnPresent moves it on and Observe reads it. The release stores pair with acquire loads, so a
    // thread that sees 2 also sees the finished scene.
    std::atomic<int> phase{0}; // 0 waiting for a present, 1 recording, 2 done
};

// Zero doubles as "no shader bound", which lets callers compare the result without a null test.
inline uint32_t ProgramOf(const d3d11::ShaderObject* shader) {
    return shader != nullptr ? shader->Program().cpuProgram : 0u;
}

// Reads one float at a byte offset, or gives the fallback when the buffer is null or ends too
// soon. In a 16-byte buffer offset 12 is read, while offset 16 gives the fallback.
inline float FloatAt(const d3d11::ID3D11Buffer* buffer, size_t offset, float otherwise) {
    if (buffer == nullptr || buffer->ByteSize() < offset + 4) return otherwise;
    float v;
    std::memcpy(&v, buffer->Bytes() + offset, 4);
    return v;
}

// An input element's value as the vertex stage's fetch gives it: floats, or integer bits.
struct Fetch {
    // When false the other fields mean nothing, and FetchValue returns its default of 0, 0, 0, 1.
    bool present = false;
    d3d11::UINT slot = 0;
    uint64_t offset = 0;
    d3d11::DXGI_FORMAT format{};
    d3d11::UINT bytes = 0;
    bool integer = false;
};

// Resolves a semantic to its slot, byte offset and format. The first match with semantic index 0
// wins, and case is ignored, as D3D11 does.
inline Fetch FindElement(const d3d11::PipelineState& state, const char* semantic) {
    Fetch f;
    if (state.inputLayout == nullptr) return f;
    // The running end of each input slot, for elements whose offset is "append". A 12-byte
    // position followed by an appended 8-byte uv in the same slot puts the uv at 12 and the slot's
    // end at 20.
    uint64_t slotEnd[d3d11::D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    for (const d3d11::D3D11_INPUT_ELEMENT_DESC& e : state.inputLayout->Elements()) {
        const uint64_t at = e.AlignedByteOffset == d3d11::D3D11_APPEND_ALIGNED_ELEMENT ? slotEnd[e.InputSlot]
                                                                                       : e.AlignedByteOffset;
        const d3d11::FormatInfo& info = d3d11::GetFormatInfo(e.Format);
        // Advanced before the match test below, because elements that are skipped still take up
        // room that later appended ones must count.
        slotEnd[e.InputSlot] = at + info.bytes;
        if (f.present || e.SemanticIndex != 0 || strcasecmp(e.SemanticName, semantic) != 0) continue;
        f.present = true;
        f.slot = e.InputSlot;
        f.offset = at;
        f.format = e.Format;
        f.bytes = info.bytes;
        // The first channel speaks for the whole format when choosing between the bit decoder and
        // the float decoder.
        f.integer = info.channels[0].type == d3d11::NumberType::kUint ||
                    info.channels[0].type == d3d11::NumberType::kSint;
    }
    return f;
}

// Finds the element at buffer offset + vertex x stride + element offset: with a buffer offset of
// 0, a stride of 32 and an element offset of 12, vertex 3 is read at byte 108. A missing element,
// a negative vertex, an unbound buffer or a read past the end leaves the default.
inline void FetchValue(const d3d11::PipelineState& state, const Fetch& f, int64_t vertex, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (!f.present || vertex < 0) return;
    const d3d11::ID3D11Buffer* buffer = state.vertexBuffers[f.slot];
    if (buffer == nullptr) return;
    const uint64_t at =
        state.offsets[f.slot] + static_cast<uint64_t>(vertex) * state.strides[f.slot] + f.offset;
    // The local copy below is 16 bytes, so wider formats are refused along with reads past the
    // buffer's end.
    if (at + f.bytes > buffer->ByteSize() || f.bytes > 16) return;
    uint8_t element[16] = {};
    std::memcpy(element, buffer->Bytes() + at, f.bytes);
    if (f.integer) {
        uint32_t bits[4];
        d3d11::DecodeBits(f.format, element, bits);
        for (int c = 0; c < 4; ++c) out[c] = d3d11::FromUint(bits[c]);
    } else {
        d3d11::DecodeColor(f.format, element, out);
    }
}

// Returns the texture's index in the scene, copying all its mips on first use. Matching is by
// resource, not by view, so two views of one resource share an entry. A null view or a resource
// that is not a 2D texture gives -1, which a draw takes as white.
inline int32_t TakeTexture(Recorder& r, const d3d11::ID3D11ShaderResourceView* view) {
    if (view == nullptr || view->Resource() == nullptr) return -1;
    const d3d11::ID3D11Resource* resource = view->Resource();
    for (size_t i = 0; i < r.textureSources.size(); ++i)
        if (r.textureSources[i] == resource) return static_cast<int32_t>(i);
    const d3d11::ResourceShape& shape = resource->Shape();
    // Leaves before anything is pushed, so the two parallel lists stay in step.
    if (shape.dimension != d3d11::D3D11_RESOURCE_DIMENSION_TEXTURE2D) return -1;
    Texture t;
    t.width = shape.width;
    t.height = shape.height;
    t.srgb = shape.format == d3d11::DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
             shape.format == d3d11::DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
    const d3d11::FormatInfo& info = d3d11::GetFormatInfo(shape.format);
    // Subresources below mipLevels are the first array slice's, so further slices of an array are
    // not taken.
    for (d3d11::UINT mip = 0; mip < shape.mipLevels; ++mip) {
        const d3d11::SubresourceLayout* layout = resource->Layout(mip);
        // Ends the chain at the first level without a layout, so the levels kept are contiguous
        // from the top.
        if (layout == nullptr) break;
        Vec<uint8_t> rgba(size_t{layout->width} * layout->height * 4);
        for (d3d11::UINT y = 0; y < layout->height; ++y)
            for (d3d11::UINT x = 0; x < layout->width; ++x) {
                // Each texel is looked up through the resource, so the source's own row pitch
                // never reaches the packed copy.
                const uint8_t* element = resource->ElementAt(mip, x, y, 0);
                uint8_t* out = &rgba[(size_t{y} * layout->width + x) * 4];
                if (shape.format == d3d11::DXGI_FORMAT_R8G8B8A8_UNORM ||
                    shape.format == d3d11::DXGI_FORMAT_R8G8B8A8_UNORM_SRGB) {
                    std::memcpy(out, element, 4);
                } else if (shape.format == d3d11::DXGI_FORMAT_B8G8R8A8_UNORM ||
                           shape.format == d3d11::DXGI_FORMAT_B8G8R8A8_UNORM_SRGB) {
                    // Blue is stored first in these formats; swapping bytes 0 and 2 gives RGBA
                    // without going through floats.
                    out[0] = element[2], out[1] = element[1], out[2] = element[0], out[3] = element[3];
                } else {
                    // Other formats are decoded to floats, clamped and rounded to bytes: 0.5 x 255
                    // is 127.5, stored as 128. A format with no byte size comes out as opaque
                    // black.
                    float v[4] = {0, 0, 0, 1};
                    if (info.bytes != 0) d3d11::DecodeColor(shape.format, element, v);
                    for (int c = 0; c < 4; ++c)
                        out[c] = static_cast<uint8_t>(std::lround(std::clamp(v[c], 0.0f, 1.0f) * 255.0f));
                }
            }
        t.mips.push_back(std::move(rgba));
    }
    r.scene.textures.push_back(std::move(t));
    r.textureSources.push_back(resource);
    return static_cast<int32_t>(r.textureSources.size() - 1);
}

// The corners of a draw's index range (the stored indices, or the vertex numbers).
inline Vec<int64_t> Corners(const d3d11::PipelineState& state, const d3d11::DrawArgs& args) {
    // An indexed draw with start 6, 16-bit indices and no index offset reads its corner 2 at byte
    // 16; a stored 5 with a base vertex of 100 gives vertex 105. A draw without indices gives
    // start + i.
    Vec<int64_t> corners;
    corners.reserve(args.count);
    for (d3d11::UINT i = 0; i < args.count; ++i) {
        int64_t index = static_cast<int64_t>(args.start) + i;
        if (args.indexed) {
            const d3d11::ID3D11Buffer* indices = state.indexBuffer;
            const d3d11::UINT bytes = state.indexFormat == d3d11::DXGI_FORMAT_R16_UINT ? 2 : 4;
            const uint64_t at = state.indexOffset + (uint64_t{args.start} + i) * bytes;
            uint32_t value = 0;
            // An index outside the buffer keeps the value 0, to which the base vertex is still
            // added.
            if (indices != nullptr && at + bytes <= indices->ByteSize())
                std::memcpy(&value, indices->Bytes() + at, bytes);
            // Summed in 64 bits with its sign kept, so a negative base vertex can yield a negative
            // corner, which the callers skip rather than wrap.
            index = int64_t{value} + args.baseVertex;
        }
        corners.push_back(index);
    }
    return corners;
}

// A G-buffer draw's triangles, each instance placed as our vertex programs place it.
inline void TakeDraw(Recorder& r, d3d11::ID3D11DeviceContext& context, uint32_t program,
                     const d3d11::DrawArgs& args) {
    const d3d11::PipelineState& state = context.State();
    if (state.topology != d3d11::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) return;
    const d3d11::StageBindings& vs = state.stages[d3d11::kStageVertex];
    const d3d11::StageBindings& ps = state.stages[d3d11::kStagePixel];
    const d3d11::ID3D11Buffer* block = vs.constantBuffers[0];
    // Pointer and size go null and zero together, so the size test below also guards the pointer.
    const uint8_t* blockBytes = block != nullptr ? block->Bytes() : nullptr;
    const uint64_t blockSize = block != nullptr ? block->ByteSize() : 0;
    if (blockSize >= offsetof(renObjectConstants, viewProjection) + 64)
        std::memcpy(r.scene.viewProjection, blockBytes + offsetof(renObjectConstants, viewProjection), 64);
    // The vertex shader's program decides how vertices are placed; the pixel program passed in
    // only labels the draw.
    const bool skinned = ProgramOf(vs.shader) == kRenCpuGBufferSkinnedMesh;
    const Fetch position = FindElement(state, "POSITION"), uv = FindElement(state, "TEXCOORD"),
                normal = FindElement(state, "NORMAL"), colour = FindElement(state, "COLOR"),
                joints = FindElement(state, "BLENDINDICES"), weights = FindElement(state, "BLENDWEIGHT");
    Draw d;
    d.program = program;
    const Vec<int64_t> corners = Corners(state, args);
    // Starting from 0 gives remap at least one slot, even for a draw with no corners or only
    // negative ones.
    int64_t last = 0;
    for (int64_t c : corners) last = std::max(last, c);
    // Maps a source vertex to its place in d.vertices, so corners that share a vertex go on
    // sharing it. It is sized by the largest index: corners 4, 5 and 6 need seven slots.
    Vec<uint32_t> remap(static_cast<size_t>(last) + 1);
    for (d3d11::UINT instance = 0; instance < args.instances; ++instance) {
        // Cleared for each instance, since the same source vertex lands somewhere else in the next
        // one. A quad of corners 0 1 2 2 1 3 drawn twice gives 8 vertices and 12 indices.
        std::fill(remap.begin(), remap.end(), UINT32_MAX);
        for (int64_t c : corners) {
            if (c < 0) continue;
            uint32_t& slot = remap[static_cast<size_t>(c)];
            if (slot == UINT32_MAX) {
                float p[4], t[4], n[4], k[4], j[4], w[4];
                FetchValue(state, position, c, p);
                FetchValue(state, uv, c, t);
                FetchValue(state, normal, c, n);
                FetchValue(state, colour, c, k);
                FetchValue(state, joints, c, j);
                FetchValue(state, weights, c, w);
                // A zero normal is the signal to kMeshPixel, which uses the vertex normal only
                // when its length exceeds 1e-3 and otherwise keeps the one it derives from the
                // facet.
                if (!normal.present || skinned) n[0] = n[1] = n[2] = 0.0f; // the facet's
                // The fetch default for a missing element is black with alpha 1; a mesh without
                // colours must be white instead.
                if (!colour.present) k[0] = k[1] = k[2] = k[3] = 1.0f;
                // The clip position is an output the placement functions require but is not kept,
                // since kMeshVertex projects the world position again. The skinned path leaves
                // worldNormal at zero.
                float world[4] = {}, clip[4], worldNormal[3] = {};
                if (skinned)
                    renSkinnedPlace(blockBytes, blockSize, vs.resources[0], instance, p, j, w, world, clip);
                else
                    renInstancedPlaceLit(blockBytes, blockSize, vs.resources[0], instance, p, n, world, clip,
                                         worldNormal);
                // Taken before the insert below, so it names the vertex about to be added: 36
                // floats already stored make it vertex 3.
                slot = static_cast<uint32_t>(d.vertices.size() / kVertexFloats);
                // The order must match the attributes of kMeshVertex: position at floats 0-2, uv
                // at 3-4, normal at 5-7, colour at 8-11.
                const float v[kVertexFloats] = {world[0], world[1],       world[2],       t[0],
                                                t[1],     worldNormal[0], worldNormal[1], worldNormal[2],
                                                k[0],     k[1],           k[2],           k[3]};
                d.vertices.insert(d.vertices.end(), std::begin(v), std::end(v));
            }
            d.indices.push_back(slot);
        }
    }
    // The material: tint (pixel constants 0), base map and sampler (slot 0).
    if (program != kRenCpuTextMesh && ps.constantBuffers[0] != nullptr &&
        ps.constantBuffers[0]->ByteSize() >= 12)
        for (int c = 0; c < 3; ++c) {
            const float v = FloatAt(ps.constantBuffers[0], 4 * c, 1.0f);
            // A NaN or infinite tint becomes 0, as a plain clamp would let NaN through.
            d.tint[c] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
        }
    d.texture = TakeTexture(r, ps.resources[0]);
    if (const d3d11::ID3D11SamplerState* sampler = ps.samplers[0]) {
        const d3d11::D3D11_SAMPLER_DESC& desc = sampler->Desc();
        const uint32_t filter = static_cast<uint32_t>(desc.Filter);
        // In D3D11's filter encoding 0x10 is linear minification and 0x1 is linear between mips.
        // MIN_MAG_MIP_LINEAR (0x15) sets both, while MIN_MAG_LINEAR_MIP_POINT (0x14) leaves mips
        // false.
        d.linear = (filter & 0x10) != 0 || filter == d3d11::D3D11_FILTER_ANISOTROPIC;
        d.mips = (filter & 0x1) != 0 || filter == d3d11::D3D11_FILTER_ANISOTROPIC;
        // The U address mode stands for both axes; anything but wrap is recorded as false.
        d.wrap = desc.AddressU == d3d11::D3D11_TEXTURE_ADDRESS_WRAP;
    }
    if (const d3d11::ID3D11RasterizerState* rasterizer = state.rasterizer) {
        d.cull = static_cast<uint32_t>(rasterizer->Desc().CullMode);
        d.frontCounterClockwise = rasterizer->Desc().FrontCounterClockwise != 0;
    } else {
        d.cull = 3; // the default state culls back faces
    }
    r.scene.draws.push_back(std::move(d));
}

inline void TakeDecal(Recorder& r, const d3d11::PipelineState& state) {
    const d3d11::ID3D11Buffer* stream = state.vertexBuffers[0];
    const size_t stride = state.strides[0], offset = state.offsets[0];
    // The order of the tests matters: the stride test rules out a division by zero, and the offset
    // test keeps the unsigned subtraction from wrapping. Eight 12-byte corners in a 96-byte stream
    // just pass.
    if (stream == nullptr || stride < 12 || offset > stream->ByteSize() ||
        (stream->ByteSize() - offset) / stride < 8)
        return;
    Decal d;
    // Opposite infinities make the first corner set both bounds.
    for (int c = 0; c < 3; ++c) d.lo[c] = INFINITY, d.hi[c] = -INFINITY;
    for (int k = 0; k < 8; ++k) {
        float p[3];
        // The position is read as three floats at the start of each vertex, without consulting the
        // input layout.
        std::memcpy(p, stream->Bytes() + offset + k * stride, 12);
        for (int c = 0; c < 3; ++c) d.lo[c] = std::min(d.lo[c], p[c]), d.hi[c] = std::max(d.hi[c], p[c]);
    }
    const d3d11::StageBindings& vs = state.stages[d3d11::kStageVertex];
    const d3d11::StageBindings& ps = state.stages[d3d11::kStagePixel];
    for (int i = 0; i < 16; ++i) d.toClip[i] = FloatAt(vs.constantBuffers[0], 4 * i, 0.0f);
    for (int c = 0; c < 3; ++c) d.tint[c] = FloatAt(ps.constantBuffers[0], 4 * c, 0.0f);
    // Float 32 of pixel constants 1, at byte 128. A missing buffer or a value that is not finite
    // gives 0, a decal that leaves no colour.
    const float opacity = FloatAt(ps.constantBuffers[1], 4 * 32, 0.0f);
    d.opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
    r.scene.decals.push_back(d);
}

// A sprite draw's corners through the sprite program's own placement.
inline void TakeSprites(Recorder& r, const d3d11::PipelineState& state, const d3d11::DrawArgs& args) {
    const d3d11::StageBindings& vs = state.stages[d3d11::kStageVertex];
    float block[kRenParticleSpriteBlockFloats] = {};
    for (uint32_t i = 0; i < kRenParticleSpriteBlockFloats; ++i)
        block[i] = FloatAt(vs.constantBuffers[0], 4 * i, 0.0f);
    uint32_t first = 0;
    // This slot of the float block carries an integer's bits, the number of the draw's first
    // record, so it is copied and not converted.
    std::memcpy(&first, &block[19], 4);
    const d3d11::ID3D11ShaderResourceView* view = vs.resources[0];
    if (view == nullptr || view->Resource() == nullptr) return;
    const d3d11::ID3D11Resource* records = view->Resource();
    const d3d11::ViewRange& range = view->Range();
    const uint64_t begin = uint64_t{range.firstElement} * range.elementBytes;
    // Cut to both the view's range and the buffer's size, so the single test in the loop covers
    // both.
    const uint64_t end =
        std::min<uint64_t>(begin + uint64_t{range.numElements} * range.elementBytes, records->ByteSize());
    Sprites s;
    // The view block (vertex constants 1): the camera's world matrix and light set 0's table.
    const d3d11::ID3D11Buffer* viewBlock = vs.constantBuffers[1];
    constexpr uint64_t kTableEnd = kRenParticleSpriteLightsAt + sizeof s.table;
    // All or nothing: a block too short for the full table leaves the sprites unlit rather than
    // lit by part of it.
    if (viewBlock != nullptr && viewBlock->Bytes() != nullptr && viewBlock->ByteSize() >= kTableEnd) {
        float camera[16];
        std::memcpy(camera, viewBlock->Bytes() + kRenParticleSpriteCameraAt, sizeof camera);
        // The eye is the camera matrix's fourth row (floats 12-14) and the back direction its
        // third (8-10).
        for (int k = 0; k < 3; ++k) s.eye[k] = camera[12 + k], s.back[k] = camera[8 + k];
        std::memcpy(s.table, viewBlock->Bytes() + kRenParticleSpriteLightsAt, sizeof s.table);
        s.lit = 1;
    }
    // Four vertices make one sprite: vertex / 4 picks the record after the first, vertex % 4 the
    // corner. With first at 10, vertex 7 is corner 3 of record 11.
    for (int64_t vertex : Corners(state, args)) {
        if (vertex < 0) continue;
        float sprite[kRenParticleSpriteFloats] = {}, clip[4] = {};
        const uint64_t at =
            begin + (uint64_t{first} + static_cast<uint64_t>(vertex) / 4) * kRenParticleSpriteBytes;
        // A record outside the range leaves the sprite and clip position zero, but the corner is
        // still added, so the corners after it stay grouped in their own triangles.
        if (at + kRenParticleSpriteFloats * 4 <= end) {
            std::memcpy(sprite, records->Bytes() + at, sizeof sprite);
            renParticleSpriteCorner(sprite, block, static_cast<uint32_t>(vertex) % 4, clip);
        }
        s.indices.push_back(static_cast<uint32_t>(s.corners.size() / kSpriteFloats));
        uint16_t normalMap = 0;
        // The intensity is a half float inside the record, so its two bytes are taken by offset
        // and unpacked below.
        std::memcpy(&normalMap, reinterpret_cast<const uint8_t*>(sprite) + kRenParticleSpriteNormalMapAt, 2);
        // Laid out as the three vec4 inputs of kSpriteVertex: clip position, colour (record floats
        // 4-7), then centre (record floats 0-2) with the intensity in w.
        const float corner[kSpriteFloats] = {
            clip[0],   clip[1],   clip[2],   clip[3],   sprite[4], sprite[5],
            sprite[6], sprite[7], sprite[0], sprite[1], sprite[2], renParticleUnpackHalf(normalMap)};
        s.corners.insert(s.corners.end(), std::begin(corner), std::end(corner));
    }
    if (const d3d11::ID3D11BlendState* blend = state.blend) {
        const d3d11::D3D11_RENDER_TARGET_BLEND_DESC& target = blend->Desc().RenderTarget[0];
        s.blend[0] = target.BlendEnable != 0;
        s.blend[1] = static_cast<uint32_t>(target.SrcBlend);
        s.blend[2] = static_cast<uint32_t>(target.DestBlend);
    }
    if (const d3d11::ID3D11DepthStencilState* depth = state.depthStencil) {
        s.depth[0] = depth->Desc().DepthEnable != 0;
        s.depth[1] = static_cast<uint32_t>(depth->Desc().DepthFunc);
        s.depth[2] = depth->Desc().DepthWriteMask != 0;
    } else {
        s.depth[0] = 1, s.depth[1] = 2, s.depth[2] = 1; // the default: less, written
    }
    r.scene.sprites.push_back(std::move(s));
}

// The layer's draw observer. It logs the program of each draw or dispatch while recording, then
// picks by program what to copy from the bound state. It has to copy at once, because later calls
// may change the same bindings and buffers.
inline void Observe(d3d11::ID3D11DeviceContext& context, d3d11::Method, const d3d11::DrawArgs* draw,
                    const d3d11::WriteArgs* write, void* user) {
    auto& r = *static_cast<Recorder*>(user);
    // Writes are ignored, as is everything before the first present and after the second.
    if (write != nullptr || r.phase.load(std::memory_order_acquire) != 1) return;
    const d3d11::PipelineState& state = context.State();
    const uint32_t pixel = ProgramOf(state.stages[d3d11::kStagePixel].shader);
    const uint32_t compute = ProgramOf(state.stages[d3d11::kStageCompute].shader);
    // A draw without a pixel program, such as a depth-only one, is named by its vertex program.
    const uint32_t program = draw != nullptr
                                 ? (pixel != 0 ? pixel : ProgramOf(state.stages[d3d11::kStageVertex].shader))
                                 : compute;
    // Logged before the branches below, so passes whose inputs are not copied still appear in the
    // order.
    r.scene.programs.push_back(program);
    // The G-buffer's draws (the depth passes draw the same meshes without colour targets).
    if (draw != nullptr && state.renderTargets[0] != nullptr &&
        (pixel == kRenCpuGBufferMesh || pixel == kRenCpuTextMesh || pixel == kRenCpuGBufferSkinnedMesh)) {
        TakeDraw(r, context, pixel, *draw);
        return;
    }
    if (draw != nullptr && pixel == kRenCpuDecal) return TakeDecal(r, state);
    if (draw != nullptr && pixel == kRenCpuParticleSprite) return TakeSprites(r, state, *draw);
    const d3d11::StageBindings& ps = state.stages[d3d11::kStagePixel];
    // Eight consecutive program numbers count as deferred lighting, and a later dispatch among
    // them overwrites an earlier one's lights.
    if (draw == nullptr && compute >= kRenCpuDeferredLighting && compute < kRenCpuDeferredLighting + 8) {
        // The lighting block's light list (ForwardPlusDeferredComputeSRT's constants 1, at 272).
        const d3d11::ID3D11Buffer* constants = state.stages[d3d11::kStageCompute].constantBuffers[1];
        constexpr size_t kListAt = 272;
        if (constants != nullptr && constants->ByteSize() >= kListAt + kFpLightListBytes) {
            int32_t count;
            std::memcpy(&count,
                        constants->Bytes() + kListAt + offsetof(ForwardPlusLightList, directionalCount), 4);
            // Clamped so that the count can index scene.lights. The array below is copied whole,
            // whatever the count.
            r.scene.lightCount = std::clamp(count, 0, kFpMaxDirectional);
            std::memcpy(r.scene.lights,
                        constants->Bytes() + kListAt + offsetof(ForwardPlusLightList, directional),
                        sizeof r.scene.lights);
        }
    } else if (draw != nullptr && pixel == kRenCpuSetColour && ps.constantBuffers[0] != nullptr &&
               ps.constantBuffers[0]->ByteSize() >= 480) {
        // The background clear's block: colour at 164, exposure at 176.
        const float scale = FloatAt(ps.constantBuffers[0], 176, 1.0f);
        // The exposure is multiplied in here, as kBackgroundPixel writes the colour unchanged: 0.5
        // at an exposure of 2 is stored as 1.
        for (int c = 0; c < 3; ++c)
            r.scene.background[c] = FloatAt(ps.constantBuffers[0], 164 + 4 * c, 0.0f) * scale;
    } else if (draw != nullptr && pixel == kRenCpuPostFinal) {
        r.scene.toneMode = FloatAt(ps.constantBuffers[0], 4 * (104 + 7), 0.0f);
        const float exposure = FloatAt(ps.constantBuffers[0], 4 * kRenFullResExposureScale, 1.0f);
        // Zero, negative, huge and NaN exposures all fail this test and become 1.
        r.scene.exposure = exposure > 0.0f && exposure < 1e30f ? exposure : 1.0f;
        r.scene.vignette = FloatAt(ps.constantBuffers[0], 4 * kRenFullResVignette, 0.0f) != 0.0f;
    } else if (draw == nullptr && compute == kRenCpuPostTemporal) {
        const d3d11::ID3D11Buffer* constants = state.stages[d3d11::kStageCompute].constantBuffers[0];
        // Without the flag feedback stays 0, and kTemporalPixel then passes the current frame
        // through.
        if (FloatAt(constants, 4 * kRenFullResTemporalFlag, 0.0f) != 0.0f)
            r.scene.feedback = FloatAt(constants, 4 * (104 + 8), 0.0f);
    } else if (draw != nullptr && pixel == d3d11::kCpuProgramGamma) {
        const float power = FloatAt(ps.constantBuffers[0], 0, 1.0f);
        r.scene.gamma = power > 0.0f ? power : 1.0f;
    }
}

// The layer's present callback. The first present only opens the recording and the next closes it,
// so the scene holds what ran between two presents and the picture that ended it.
inline void OnPresent(const d3d11::PresentedFrame& frame, void* user) {
    auto& r = *static_cast<Recorder*>(user);
    const int phase = r.phase.load(std::memory_order_acquire);
    if (phase == 0) {
        r.phase.store(1, std::memory_order_release);
        return;
    }
    if (phase != 1 || frame.buffer == nullptr) return;
    const d3d11::ResourceShape& shape = frame.buffer->Shape();
    r.scene.width = shape.width;
    r.scene.height = shape.height;
    r.scene.present.assign(size_t{shape.width} * shape.height * 4, 0);
    // A failed conversion empties the picture but still ends the recording, so the rest of the
    // frame is handed back.
    if (!d3d11::ReadTextureRgba8(frame.buffer, frame.colorSpace, r.scene.present.data(),
                                 size_t{shape.width} * 4))
        r.scene.present.clear();
    // Stored last, once the size and picture are in place; the release makes them visible to the
    // thread waiting for 2.
    r.phase.store(2, std::memory_order_release);
}

// The pipe's bytes -------------------------------------------------------------------------

struct Writer {
    // Values go in as raw native bytes with no tags or versions. That suits two processes forked
    // from one program, which share type layouts and byte order.
    Vec<uint8_t> bytes;
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    // Arrays keep their type here, so an array member goes in whole: viewProjection adds 64 bytes.
    template <class T> void Put(const T& v) { Raw(&v, sizeof v); }
    // A 64-bit count, then the elements' bytes. Only for plain types: Draw, Sprites and Texture
    // own vectors, so Write takes them field by field.
    template <class T> void List(const Vec<T>& v) {
        Put(static_cast<uint64_t>(v.size()));
        Raw(v.data(), v.size() * sizeof(T));
    }
};

struct Reader {
    // A reference, not a copy: the bytes must outlive the reader.
    const Vec<uint8_t>& bytes;
    size_t at = 0;
    // Once false it stays false and later reads leave their targets untouched, so Read can test it
    // at the end instead of after each field.
    bool ok = true;
    void Raw(void* p, size_t n) {
        // The position never passes the end, so the subtraction cannot wrap.
        if (!ok || bytes.size() - at < n) {
            ok = false;
            return;
        }
        std::memcpy(p, bytes.data() + at, n);
        at += n;
    }
    template <class T> void Get(T& v) { Raw(&v, sizeof v); }
    template <class T> void List(Vec<T>& v) {
        uint64_t n = 0;
        Get(n);
        // The count is checked by division before the resize, so a bad one can neither overflow
        // the product nor ask for a huge allocation. With 40 bytes left, a list of floats may hold
        // at most 10.
        if (!ok || n > (bytes.size() - at) / sizeof(T)) {
            ok = false;
            return;
        }
        v.resize(n);
        Raw(v.data(), n * sizeof(T));
    }
};

// The order of these calls is the format; Read must make the matching calls in the same order and
// with the same types.
inline void Write(Writer& w, const Scene& s) {
    w.Put(s.viewProjection);
    w.Put(s.lightCount);
    w.Put(s.lights);
    w.Put(s.background);
    const float post[4] = {s.toneMode, s.exposure, s.feedback, s.gamma};
    w.Put(post);
    w.Put(s.vignette);
    w.Put(static_cast<uint64_t>(s.draws.size()));
    for (const Draw& d : s.draws) {
        w.Put(d.program);
        w.List(d.vertices);
        w.List(d.indices);
        w.Put(d.tint);
        w.Put(d.texture);
        // The bools are widened to 32 bits so that the five settings travel as one array, unpacked
        // by position in Read.
        const uint32_t flags[5] = {d.linear, d.mips, d.wrap, d.cull, d.frontCounterClockwise};
        w.Put(flags);
    }
    w.List(s.decals);
    w.Put(static_cast<uint64_t>(s.sprites.size()));
    for (const Sprites& p : s.sprites) {
        w.List(p.corners);
        w.List(p.indices);
        w.Put(p.lit);
        w.Put(p.eye);
        w.Put(p.back);
        w.Put(p.table);
        w.Put(p.blend);
        w.Put(p.depth);
    }
    w.Put(static_cast<uint64_t>(s.textures.size()));
    for (const Texture& t : s.textures) {
        w.Put(t.width);
        w.Put(t.height);
        w.Put(t.srgb);
        w.Put(static_cast<uint64_t>(t.mips.size()));
        for (const Vec<uint8_t>& mip : t.mips) w.List(mip);
    }
    w.List(s.programs);
    w.Put(s.width);
    w.Put(s.height);
    w.List(s.present);
}

inline bool Read(Reader& r, Scene& s) {
    r.Get(s.viewProjection);
    r.Get(s.lightCount);
    r.Get(s.lights);
    r.Get(s.background);
    float post[4] = {};
    r.Get(post);
    s.toneMode = post[0], s.exposure = post[1], s.feedback = post[2], s.gamma = post[3];
    r.Get(s.vignette);
    uint64_t draws = 0;
    r.Get(draws);
    // A failed read ends the loop at once, so a wrong count cannot keep it adding empty draws; the
    // same holds for the sprites, textures and mips below.
    for (uint64_t i = 0; r.ok && i < draws && i < 100000; ++i) {
        Draw d;
        r.Get(d.program);
        r.List(d.vertices);
        r.List(d.indices);
        r.Get(d.tint);
        r.Get(d.texture);
        uint32_t flags[5] = {};
        r.Get(flags);
        d.linear = flags[0], d.mips = flags[1], d.wrap = flags[2], d.cull = flags[3];
        d.frontCounterClockwise = flags[4];
        s.draws.push_back(std::move(d));
    }
    r.List(s.decals);
    uint64_t sprites = 0;
    r.Get(sprites);
    for (uint64_t i = 0; r.ok && i < sprites && i < 100000; ++i) {
        Sprites p;
        r.List(p.corners);
        r.List(p.indices);
        r.Get(p.lit);
        r.Get(p.eye);
        r.Get(p.back);
        r.Get(p.table);
        r.Get(p.blend);
        r.Get(p.depth);
        s.sprites.push_back(std::move(p));
    }
    uint64_t textures = 0;
    r.Get(textures);
    for (uint64_t i = 0; r.ok && i < textures && i < 100000; ++i) {
        Texture t;
        r.Get(t.width);
        r.Get(t.height);
        r.Get(t.srgb);
        uint64_t mips = 0;
        r.Get(mips);
        for (uint64_t m = 0; r.ok && m < mips && m < 32; ++m) {
            Vec<uint8_t> mip;
            r.List(mip);
            t.mips.push_back(std::move(mip));
        }
        s.textures.push_back(std::move(t));
    }
    r.List(s.programs);
    r.Get(s.width);
    r.Get(s.height);
    r.List(s.present);
    // The light count indexes a fixed array, so a value outside it fails the whole read.
    return r.ok && s.lightCount >= 0 && s.lightCount <= kFpMaxDirectional;
}

// The child --------------------------------------------------------------------------------

/// Boots the engine in a child process at `threads` raster threads, lets `settle` frames go by,
/// records the next whole frame and hands it back. False (with `problem`) when the child fails.
inline bool CaptureFrame(unsigned threads, int settle, Scene& scene, const char** problem) {
    int fds[2];
    if (pipe(fds) != 0) {
        *problem = "no pipe for the frame's capture";
        return false;
    }
    // The layer caches a thread's id at its first use: the main thread's is taken here, so that
    // the child's main thread answers with the id the engine registered as the main one.
    (void)win32::GetCurrentThreadId();
    // Only the calling thread is carried over by fork, so the engine is booted on the child's
    // side, where the threads it starts will exist.
    const pid_t child = fork();
    if (child < 0) {
        *problem = "no child process for the frame's capture";
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        d3d11::SetRasterThreads(threads);
        benchsample::BootOnce("bench_sample_frame (capture)");
        for (int i = 0; i < settle; ++i) benchsample::RunFrame();
        // Lets the commands of the settling frames finish before an observer is attached.
        Render_WaitCommandsDone();
        // The optional audit runs first, over at most eight frames, and detaches its callbacks
        // before the recorder's are attached.
        if (std::getenv("WYRM_SAMPLE_FRAME_AUDIT") != nullptr) {
            static benchaudit::Audit audit;
            d3d11::SetDrawObserver(&benchaudit::Observe, &audit);
            d3d11::SetPresentSink(&benchaudit::OnPresent, &audit);
            for (int i = 0; i < 8 && audit.frame < 2; ++i) {
                benchsample::RunFrame();
                Render_WaitCommandsDone();
            }
            d3d11::SetDrawObserver(nullptr, nullptr);
            d3d11::SetPresentSink(nullptr, nullptr);
            benchaudit::Print(audit);
        }
        // Static, so the pointer given to the callbacks stays valid for the life of the process.
        static Recorder recorder;
        d3d11::SetDrawObserver(&Observe, &recorder);
        d3d11::SetPresentSink(&OnPresent, &recorder);
        // Two presents are enough in the usual case; the limit of 16 frames makes a child that
        // never presents fail instead of hanging.
        for (int i = 0; i < 16 && recorder.phase.load(std::memory_order_acquire) != 2; ++i) {
            benchsample::RunFrame();
            Render_WaitCommandsDone();
        }
        // Detached before the scene is serialised, so that no later call is recorded into it.
        d3d11::SetDrawObserver(nullptr, nullptr);
        d3d11::SetPresentSink(nullptr, nullptr);
        int status = 1;
        if (recorder.phase.load() == 2) {
            Writer w;
            Write(w, recorder.scene);
            size_t done = 0;
            // A pipe may accept only part of a large buffer, so the write repeats from where it
            // stopped. An error ends it early and gives a nonzero status.
            while (done < w.bytes.size()) {
                const ssize_t n = write(fds[1], w.bytes.data() + done, w.bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            status = done == w.bytes.size() ? 0 : 1;
        }
        close(fds[1]);
        benchsample::RemoveSaveDir();
        // Leaves without running exit handlers or static destructors and without flushing stdio
        // buffers copied from the parent.
        _exit(status);
    }
    // The parent's copy of the write end has to go first: while it is open, the read loop below
    // would never see the end of the pipe.
    close(fds[1]);
    Vec<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    // The pipe is drained before waitpid. The other way round, a child blocked on a full pipe and
    // a parent waiting for its exit would wait for each other.
    for (;;) {
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal fails the first test, one that recorded or sent nothing whole
    // fails the second.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *problem = "the capture's child did not record a frame";
        return false;
    }
    Reader r{bytes};
    // Bytes left over count as a failure too, as they mean Write and Read disagree about the
    // format.
    if (!Read(r, scene) || r.at != bytes.size()) {
        *problem = "the frame's capture did not read back";
        return false;
    }
    return true;
}

} // namespace benchscene
