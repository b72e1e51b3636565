#include "ui/text_render.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_frame.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "ui/text_font.h"
#include "ui/text_layout.h"
#include "ui/text_object.h"
#include "ui/text_seams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The shared buffers: vertices rewritten every frame through a discarding map, indices built
// once (their CPU copy freed as soon as the device buffer holds them).
DxBuffer g_vertexBuffer{};
DxBuffer g_indexBuffer{};
bool g_buffersMade = false;
TextHoverState g_hover = {};

const void* GlyphTexture(const TextGlyph* g) {
    const TextFontSlot* slot = TextFonts_Slot(g->run->fontSlot);
    return slot != nullptr ? slot->texture : nullptr;
}

void WriteQuad(const TextObject* object, const TextGlyph* g, const TextFontSlot* slot, bool shadow,
               TextVertex* out) {
    const TextRun* run = g->run;
    const TextFont* font = slot->font;
    const float d = (g->code >= 0x01EA && g->code <= 0x01ED) ? 0.9f : 1.0f;
    const float f = (g->flags & kGlyphSmall) != 0 ? 0.8f : g->normalisation;
    const float h = f * d * run->hscale, v = f * d * run->size;
    float x = g->x, y = g->line, z = 0;
    float colour[4];
    const float ascent = font->ascent / 8.0f;
    if (shadow) {
        std::memcpy(colour, run->shadowTint, sizeof colour);
        x += h * run->shadowX * ascent;
        y -= v * run->shadowY * ascent;
        z = -1;
    } else {
        std::memcpy(colour, run->tint, sizeof colour);
        for (int i = 0; i < 3; ++i) colour[i] = std::max(colour[i], 0.005f);
        if (g_hover.object == object && g_hover.cursorActive &&
            (g_hover.left == nullptr || g->x > g_hover.left->x) &&
            (g_hover.right == nullptr || g->x < g_hover.right->x))
            for (int i = 0; i < 3; ++i) colour[i] += 1;
    }
    colour[3] *= object->opacity;
    const float* quad = slot->quads + g->glyphIndex * 8;
    const float* uv = slot->uvs + g->glyphIndex * 8;
    float corner[4][2];
    for (int k = 0; k < 4; ++k) {
        corner[k][0] = h * quad[k * 2] + x;
        corner[k][1] = v * quad[k * 2 + 1] + y;
        if (run->shear != 0) corner[k][0] += (corner[k][1] - y) * run->shear;
    }
    if (run->curvature != 0) {
        const float radius = run->curvature * v * ascent;
        const float centre = (object->minX + object->maxRight) / 2;
        // Both bottom corners share their y (slant moves them alike), so the width is along x.
        const float width = corner[2][0] - corner[0][0];
        const float height = corner[3][1] - corner[0][1];
        const float inverse = 1 / radius;
        float sinA, cosA, sinM, cosM;
        Text_SinCos((corner[0][0] - centre) * inverse, &sinA, &cosA);
        const float bl[2] = {centre + radius * sinA, corner[0][1] + radius * (cosA - 1)}; // bent
        // The chord between two bent points runs at the middle angle m = a + h: (cos m, -sin m).
        // h, half the quad's angle, is small on any readable curve: a short series is enough.
        const float half = width * 0.5f * inverse;
        if (std::fabs(half) < 0.25f) {
            const float h2 = half * half;
            const float sinH = half * (1 - h2 / 6 * (1 - h2 / 20));
            const float cosH = 1 - h2 / 2 * (1 - h2 / 12 * (1 - h2 / 30));
            sinM = sinA * cosH + cosA * sinH;
            cosM = cosA * cosH - sinA * sinH;
        } else {
            Text_SinCos((corner[0][0] - centre) * inverse + half, &sinM, &cosM);
        }
        const float t[2] = {cosM, -sinM};
        const float n[2] = {-t[1], t[0]};
        corner[0][0] = bl[0], corner[0][1] = bl[1];
        corner[2][0] = bl[0] + width * t[0], corner[2][1] = bl[1] + width * t[1];
        corner[1][0] = corner[2][0] + height * n[0], corner[1][1] = corner[2][1] + height * n[1];
        corner[3][0] = bl[0] + height * n[0], corner[3][1] = bl[1] + height * n[1];
    }
    for (int k = 0; k < 4; ++k) {
        TextVertex& vertex = out[k]; // every float written once, in order
        vertex.position[0] = corner[k][0];
        vertex.position[1] = corner[k][1];
        vertex.position[2] = z;
        vertex.normal[0] = 0;
        vertex.normal[1] = 0;
        vertex.normal[2] = 1;
        vertex.uv[0] = uv[k * 2];
        vertex.uv[1] = uv[k * 2 + 1];
        for (int i = 0; i < 4; ++i) vertex.colour[i] = colour[i];
    }
}

} // namespace

void TextRender_BuildIndices(uint16_t* out, uint32_t quads) {
    for (uint32_t k = 0; k < quads; ++k) {
        const auto b = static_cast<uint16_t>(4 * k);
        const uint16_t six[6] = {uint16_t(b + 2), b, uint16_t(b + 1), uint16_t(b + 1), b, uint16_t(b + 3)};
        std::memcpy(out + 6 * k, six, sizeof six);
    }
}

bool TextRender_InitBuffers() {
    if (g_buffersMade) return true;
    if (DxGetDevice() == nullptr) {
        tb::DebugPrintf("text: no graphics device for the text buffers; no text is drawn\n");
        return false;
    }
    HeapZone* root = Mem_GetRootHeap();
    auto* indices =
        root != nullptr ? static_cast<uint16_t*>(Mem_HeapAlloc(root, kTextIndexBufferBytes, 16)) : nullptr;
    if (indices == nullptr) {
        tb::DebugPrintf("text: no room for the text indices; no text is drawn\n");
        return false;
    }
    TextRender_BuildIndices(indices, kTextGlyphQuota);
    g_indexBuffer.flags = 0;
    g_indexBuffer.source = indices;
    g_indexBuffer.size = static_cast<int32_t>(kTextIndexBufferBytes);
    g_indexBuffer.stride = 2; // 16-bit indices
    g_indexBuffer.format = kPixelNone;
    g_indexBuffer.usage = kDxBufUsageGpu;
    g_indexBuffer.kind = kDxBufKindIndex;
    (void)DxBuffer::CreateAsync(&g_indexBuffer, nullptr, 0);
    // The device copied the indices at creation; the pointer must not outlive the block.
    g_indexBuffer.source = nullptr;
    Mem_Free(indices);

    g_vertexBuffer.flags = 0;
    g_vertexBuffer.source = nullptr;
    g_vertexBuffer.size = static_cast<int32_t>(kTextVertexBufferBytes);
    g_vertexBuffer.stride = static_cast<int32_t>(kTextVertexBytes);
    g_vertexBuffer.format = kPixelNone;
    g_vertexBuffer.usage = kDxBufUsageCpuWrite;
    g_vertexBuffer.kind = kDxBufKindVertex;
    (void)DxBuffer::CreateAsync(&g_vertexBuffer, nullptr, 0);
    if (g_vertexBuffer.buffer == nullptr || g_indexBuffer.buffer == nullptr) {
        tb::DebugPrintf("text: the device made no text buffers; no text is drawn\n");
        DxBuffer::Release(&g_vertexBuffer);
        DxBuffer::Release(&g_indexBuffer);
        return false;
    }
    g_buffersMade = true;
    return true;
}

void TextRender_ShutdownBuffers() {
    if (!g_buffersMade) return;
    DxBuffer::Release(&g_vertexBuffer);
    DxBuffer::Release(&g_indexBuffer);
    g_buffersMade = false;
}

const DxBuffer* TextRender_VertexBuffer() {
    return g_buffersMade ? &g_vertexBuffer : nullptr;
}

const DxBuffer* TextRender_IndexBuffer() {
    return g_buffersMade ? &g_indexBuffer : nullptr;
}

float TextDraw_SdfRatio(uint16_t textureHeight, uint16_t margin) {
    return margin == 0 ? 65536.0f : float(textureHeight) * 8 / (2.0f * margin);
}

void TextObject_UpdateFontDraws(TextObject* object) {
    const void* previous = nullptr;
    bool first = true;
    for (const TextGlyph* g = object->glyphs.first; g != nullptr; g = g->next) {
        const void* texture = GlyphTexture(g);
        if (!first && texture == previous) continue;
        first = false;
        previous = texture;
        if (texture == nullptr) continue;
        int slot = -1;
        for (int i = 0; i < object->slotCount && slot < 0; ++i)
            if (object->slots[i].texture == texture) slot = i;
        if (slot < 0)
            for (int i = 0; i < object->slotCount && slot < 0; ++i)
                if (object->slots[i].texture == nullptr) slot = i;
        if (slot < 0 && object->slotCount < kTextDrawSlots) slot = object->slotCount++;
        if (slot < 0) continue; // more fonts than draws: not drawn
        object->slots[slot].texture = texture;
        TextSeam(eTextSeam::kMaterialDraws); // the draw's texture and range ratio
    }
    for (int i = 0; i < object->slotCount; ++i)
        if (object->slots[i].texture != nullptr) object->slots[i].shown = true;
}

TextHoverState& TextHover_State() {
    return g_hover;
}

void TextObject_WriteGlyphQuads(TextObject* object, TextVertex* base, uint32_t quota, uint32_t* written) {
    TextPassRecord& pass = object->passes[object->parity];
    if (pass.ready) {
        pass.ready = false;
        const bool shadow = (object->flags & kTextHasShadow) != 0;
        const uint64_t need = uint64_t(object->glyphs.count) * (shadow ? 2 : 1);
        if (object->glyphs.count > 0 && object->slotCount > 0 && *written + need <= quota) {
            const int p = object->parity;
            for (int s = 0; s < object->slotCount; ++s) {
                TextDrawSlot& slot = object->slots[s];
                slot.firstIndex[p] = -1;
                slot.indexCount[p] = 0;
                if (slot.texture == nullptr) continue;
                for (int kind = shadow ? 0 : 1; kind < 2; ++kind) {
                    for (const TextGlyph* g = object->glyphs.first; g != nullptr; g = g->next) {
                        const TextFontSlot* font = TextFonts_Slot(g->run->fontSlot);
                        if ((g->flags & kGlyphHidden) != 0 || font->texture != slot.texture) continue;
                        if (slot.firstIndex[p] < 0) slot.firstIndex[p] = static_cast<int32_t>(6 * *written);
                        slot.indexCount[p] += 6;
                        WriteQuad(object, g, font, kind == 0, base + 4 * size_t(*written));
                        ++*written;
                    }
                }
            }
            pass.ready = true;
        }
    }
    object->parity ^= 1;
}

uint32_t TextRender_FillInto(TextVertex* vertices, uint32_t quota) {
    uint32_t written = 0;
    for (TextObject* o = TextObjects_FirstActive(); o != nullptr; o = o->next)
        TextObject_WriteGlyphQuads(o, vertices, quota, &written);
    return written;
}

uint32_t TextRender_FillVertices() {
    if (!TextSystem_IsReady()) return 0;
    const uint32_t quota = TextObjects_FrameQuota();
    DxGfxContext* gfx = g_buffersMade ? Render_MainContext() : nullptr;
    if (gfx == nullptr || quota == 0) {
        // Nothing can be written: the objects still turn their pass records over.
        TextRender_FillInto(nullptr, 0);
        return 0;
    }
    auto* mapped =
        static_cast<TextVertex*>(gfx->BeginBufferUpdate(&g_vertexBuffer, 2, quota * kTextGlyphVertexBytes));
    return TextRender_FillInto(mapped, mapped != nullptr ? quota : 0);
}
