/*
 * Turns trail quads into draw items in two stages that meet in one static state. Write checks that
 * the style part reads a single vertex stream, fills the trail's next buffer copy in that layout,
 * and stores adjusted copies of the style, record and slot with the trail marked as listed. Submit
 * takes the listed trails, unmarks them and offers their items to the draw buckets. Init has to
 * succeed first, as Write refuses everything until the shared index buffer exists. The state has
 * no lock, so Write and Submit must not overlap.
 */
#include "render/streaming/ren_trail_draws.h"

#include "core/system/debug_output.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/streaming/prim_resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The vertex inputs the writer fills; any other input of the layout is written as zeros (a
// ribbon has no side of its own: a zero normal makes the mesh programs take the facet's).
constexpr uint8_t kInputPosition = 0;
constexpr uint8_t kInputTexcoord = 3;
constexpr uint8_t kFormatFloat = 0;
constexpr uint32_t kMaxVertexBytes = 256;
// The material's cull mode: a ribbon is seen from both sides, whichever way the blade swept.
constexpr uint32_t kMaterialCullMode = 3u << 8;

// The style, record and slot are copied in here because Submit runs after Write has returned and
// hands out pointers into this struct.
struct Trail {
    DxBuffer vertices[2];
    uint32_t stride;
    uint8_t next; // the copy the next write takes
    renLinkPart style;
    renDrawRecord record;
    renPartDrawSlot slot;
    float sphere[4];
    uint32_t vertexCount;
    bool listed;
};

struct State {
    DxBuffer indices;
    bool ready;
    Trail trails[kRenTrailSlots];
    bool loggedLayout;
};

// Made on first use and kept until the program ends, so pointers into the trails stay valid
// between calls.
State& S() {
    static State state;
    return state;
}

// The one vertex buffer every used input of the record reads and its stride; false for none,
// for inputs spread over several buffers or for a vertex larger than the writer takes.
bool SingleStream(const renDrawRecord& record, const DxBuffer** buffer, uint32_t* stride) {
    *buffer = nullptr;
    *stride = 0;
    // The first used input sets the buffer and stride, and each later one has to match both. The
    // writer fills one buffer per trail, so a second stream would be left without data.
    for (const renDrawSlot& s : record.slots) {
        if (s.buffer == nullptr) continue;
        if (*buffer != nullptr && (s.buffer != *buffer || s.stride != *stride)) return false;
        *buffer = s.buffer;
        *stride = s.stride;
    }
    return *buffer != nullptr && *stride > 0 && *stride <= kMaxVertexBytes;
}

// Every used input fits its vertex, and position and texture coordinates are floats.
bool Writable(const renDrawRecord& record, uint32_t stride) {
    for (const renDrawSlot& s : record.slots) {
        if (s.buffer == nullptr) continue;
        const renVertexAttribute& a = s.attribute;
        const uint32_t bytes = renVertexComponentBytes(a.format) * a.count;
        // reserved3 serves as the input's byte offset in the vertex. Two floats at offset 24 end
        // at 32 and fit a stride of 32; at offset 28 they would end at 36 and run into the next
        // vertex.
        if (uint32_t{a.reserved3} + bytes > stride) return false;
        if ((a.usage == kInputPosition || a.usage == kInputTexcoord) && a.format != kFormatFloat)
            return false;
    }
    return true;
}

// Sized for the largest trail and not the current one, so later writes with the same stride can
// reuse it: a stride of 32 takes 32 * 5120 = 163840 bytes. Success is read from the buffer
// pointer, as the result of the creation call is dropped.
bool MakeVertexBuffer(DxBuffer* buffer, uint32_t stride) {
    DxBuffer::Release(buffer);
    buffer->flags = 0;
    buffer->source = nullptr;
    buffer->size = static_cast<int32_t>(stride * kRenTrailMaxVertices);
    buffer->stride = static_cast<int32_t>(stride);
    buffer->format = kPixelNone;
    buffer->usage = kDxBufUsageCpuWrite;
    buffer->kind = kDxBufKindVertex;
    (void)DxBuffer::CreateAsync(buffer, nullptr, 0);
    return buffer->buffer != nullptr;
}

// The sphere about the quads' box; false when a corner is not finite.
bool Bounds(const renTrailQuads& quads, float sphere[4]) {
    // Needs at least one vertex, since the first corner seeds the box. The radius is half the
    // box's diagonal: a box of 2 by 4 by 4 gives sqrt(1 + 4 + 4) = 3.
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = quads.positions[0][k];
    for (uint32_t v = 0; v < quads.vertexCount; ++v)
        for (int k = 0; k < 3; ++k) {
            const float p = quads.positions[v][k];
            // std::min and std::max keep the old value when the new one is a NaN, so without this
            // test a bad corner could miss the box and still reach the vertex buffer.
            if (!std::isfinite(p)) return false;
            lo[k] = std::min(lo[k], p);
            hi[k] = std::max(hi[k], p);
        }
    float r = 0.0f;
    for (int k = 0; k < 3; ++k) {
        sphere[k] = 0.5f * (lo[k] + hi[k]);
        r += 0.25f * (hi[k] - lo[k]) * (hi[k] - lo[k]);
    }
    sphere[3] = std::sqrt(r);
    return true;
}

} // namespace

bool renTrailDraws_Init(const uint16_t* indices, uint32_t count) {
    State& s = S();
    if (s.ready) return true;
    // Four corners and six indices per quad: 5120 / 4 * 6 = 7680 indices cover the largest trail.
    if (indices == nullptr || count < kRenTrailMaxVertices / 4 * 6) {
        tb::DebugPrintf("trails: %u indices are too few for the trail quads; no trail is drawn\n", count);
        return false;
    }
    if (DxGetDevice() == nullptr) {
        tb::DebugPrintf("trails: no graphics device for the trail buffers; no trail is drawn\n");
        return false;
    }
    s.indices.flags = 0;
    s.indices.source = indices;
    s.indices.size = static_cast<int32_t>(count * sizeof(uint16_t));
    s.indices.stride = 2;
    s.indices.format = kPixelNone;
    s.indices.usage = kDxBufUsageGpu;
    s.indices.kind = kDxBufKindIndex;
    (void)DxBuffer::CreateAsync(&s.indices, nullptr, 0);
    // The device copied the indices at creation.
    s.indices.source = nullptr;
    if (s.indices.buffer == nullptr) {
        tb::DebugPrintf("trails: the device made no trail index buffer; no trail is drawn\n");
        DxBuffer::Release(&s.indices);
        return false;
    }
    s.ready = true;
    return true;
}

void renTrailDraws_Shutdown() {
    State& s = S();
    for (Trail& t : s.trails) {
        DxBuffer::Release(&t.vertices[0]);
        DxBuffer::Release(&t.vertices[1]);
        // A stride of 0 matches no layout, so the next Write makes its buffer anew.
        t.stride = 0;
        t.listed = false;
    }
    if (s.ready) DxBuffer::Release(&s.indices);
    s.ready = false;
}

bool renTrailDraws_Ready() {
    return S().ready;
}

bool renTrailStyle_FromModel(const void* model, renLinkPart* out) {
    renLinkModel parts{};
    if (model == nullptr || !renModel_LinkModel(model, &parts) || parts.partCount == 0) return false;
    *out = parts.parts[0];
    return true;
}

bool renTrailStyle_UsesEdgeDirections(const renLinkPart& style) {
    if (style.drawRecord == nullptr) return false;
    bool found[2] = {false, false};
    for (const renDrawSlot& s : static_cast<const renDrawRecord*>(style.drawRecord)->slots)
        for (int e = 0; e < 2; ++e)
            found[e] = found[e] || (s.buffer != nullptr && s.attribute.usage == kRenTrailEdgeInputs[e]);
    return found[0] && found[1];
}

void renTrailDraws_FillVertices(uint8_t* out, const renDrawRecord& layout, uint32_t stride,
                                const renTrailQuads& quads) {
    for (uint32_t v = 0; v < quads.vertexCount; ++v) {
        uint8_t* vertex = out + size_t{v} * stride;
        // Clearing first gives zeros to inputs without a source and to components beyond what the
        // source has.
        std::memset(vertex, 0, stride);
        for (const renDrawSlot& s : layout.slots) {
            if (s.buffer == nullptr) continue;
            const renVertexAttribute& a = s.attribute;
            float* at = reinterpret_cast<float*>(vertex + a.reserved3);
            const float* from = nullptr;
            uint32_t floats = 0;
            if (a.usage == kInputPosition) {
                from = quads.positions[v], floats = 4;
            } else if (a.usage == kInputTexcoord) {
                from = quads.uvs[v], floats = 2;
            } else {
                for (int e = 0; e < 2; ++e)
                    if (a.usage == kRenTrailEdgeInputs[e] && quads.edges[e] != nullptr &&
                        a.format == kFormatFloat)
                        from = quads.edges[e][v], floats = 4;
            }
            // The smaller count decides: a three-float position takes x, y and z and leaves w out,
            // while a four-float texture coordinate gets u and v and keeps two zeros.
            if (from != nullptr) std::memcpy(at, from, sizeof(float) * std::min<uint32_t>(a.count, floats));
        }
    }
}

bool renTrailDraws_Write(DxGfxContext* gfx, uint32_t trail, const renTrailQuads& quads,
                         const renLinkPart& style) {
    State& s = S();
    if (!s.ready || gfx == nullptr || trail >= kRenTrailSlots || quads.positions == nullptr ||
        quads.uvs == nullptr)
        return false;
    // Capped and cut down to whole quads: 10 vertices become 8, and 3 become 0, which is refused
    // below.
    const uint32_t vertices = std::min(quads.vertexCount, kRenTrailMaxVertices) & ~3u;
    if (vertices == 0 || style.drawRecord == nullptr || style.slot == nullptr) return false;
    Trail& t = s.trails[trail];
    // Unlisted before the layout, bounds and buffer checks, so a write they refuse draws nothing
    // instead of the ribbon written before.
    t.listed = false;
    const renDrawRecord& layout = *static_cast<const renDrawRecord*>(style.drawRecord);
    const DxBuffer* modelBuffer = nullptr;
    uint32_t stride = 0;
    if (!SingleStream(layout, &modelBuffer, &stride) || !Writable(layout, stride)) {
        if (!s.loggedLayout) {
            s.loggedLayout = true;
            tb::DebugPrintf(
                "trails: the style's vertex layout is not one stream of floats; it draws no trail\n");
        }
        return false;
    }
    const renTrailQuads cut{quads.positions, quads.uvs, vertices, {quads.edges[0], quads.edges[1]}};
    float sphere[4];
    if (!Bounds(cut, sphere)) return false;
    const uint8_t copy = t.next;
    DxBuffer& buffer = t.vertices[copy];
    // After a stride change both copies are out of date. The other one is only released here; the
    // next write to it finds it empty and makes it with the new stride. If a creation fails, next
    // has not moved, so the following write tries the same copy again.
    if (t.stride != stride) {
        DxBuffer::Release(&t.vertices[copy ^ 1]);
        t.stride = stride;
        if (!MakeVertexBuffer(&buffer, stride)) return false;
    } else if (buffer.buffer == nullptr && !MakeVertexBuffer(&buffer, stride)) {
        return false;
    }
    auto* mapped = static_cast<uint8_t*>(gfx->BeginBufferUpdate(&buffer, 2, vertices * stride));
    if (mapped == nullptr) return false;
    renTrailDraws_FillVertices(mapped, layout, stride, cut);
    // The copies switch only once the map has succeeded, so a refused map leaves the same copy for
    // the next try.
    t.next = copy ^ 1;
    t.style = style;
    t.style.material.flags &= ~kMaterialCullMode;
    // A style model no object owns has no material instance: its material's own constants tint it.
    if (t.style.materialData == nullptr && t.style.defaults.constants != nullptr)
        t.style.materialData = &t.style.defaults;
    // The record keeps the style's attributes, but its used inputs now read this copy from its
    // start, matching what FillVertices has just written.
    t.record = layout;
    for (renDrawSlot& slot : t.record.slots)
        if (slot.buffer != nullptr) {
            slot.buffer = &buffer;
            slot.offset = 0;
        }
    // Six indices per four vertices: 8 vertices draw 12 indices.
    t.slot = renPartDrawSlot{style.slot->shaders, &s.indices, vertices / 4 * 6, 0};
    std::memcpy(t.sphere, sphere, sizeof sphere);
    // The box becomes a cube with the sphere's radius as half extent, which encloses the whole
    // ribbon.
    for (int k = 0; k < 3; ++k) {
        t.style.part.centre[k] = sphere[k];
        t.style.part.halfExtents[k] = sphere[3];
    }
    t.vertexCount = vertices;
    t.listed = true;
    return true;
}

uint32_t renTrailDraws_Submit() {
    uint32_t packets = 0;
    for (Trail& t : S().trails) {
        if (!t.listed) continue;
        t.listed = false;
        const uint32_t first = renAllocDrawItems(1);
        if (first == kRenDrawItemNone) break;
        renModelPartDraw draw{};
        // These pointers lead into the static trail and not into locals, so they outlive this
        // call. The next Write of the same trail changes what they point to.
        draw.owner = &t.style.owner;
        draw.part = &t.style.part;
        draw.material = &t.style.material;
        draw.materialData = t.style.materialData;
        draw.slot = &t.slot;
        draw.drawRecord = &t.record;
        draw.world = Mat44_Identity();
        draw.prevWorld = Mat44_Identity();
        std::memcpy(draw.sphere, t.sphere, sizeof draw.sphere);
        draw.opacity = 1.0f;
        draw.paramA = 1.0f;
        draw.bindingId = -1;
        renDrawItem* item = renGetDrawItem(first);
        renInitModelPartItem(item, draw, nullptr);
        packets += renOfferToDrawBuckets(item, nullptr, 0, t.style.layers);
    }
    return packets;
}

void renTrailDraws_ClearFrame() {
    for (Trail& t : S().trails) t.listed = false;
}

uint32_t renTrailDraws_Listed() {
    uint32_t listed = 0;
    for (const Trail& t : S().trails) listed += t.listed ? 1u : 0u;
    return listed;
}
