#include "ui/text_render.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_frame.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_render_state.h"
#include "render/ren/ren_shader_set.h"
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
TextTextureViewFn g_textureViews = nullptr;
// The objects handed to the renderer this frame (at most one per glyph of the quota).
const renTextObjectRecord* g_published[kTextGlyphQuota];
uint32_t g_publishedCount = 0;

// The glyph textures made on the device, by asset (one per font slot at most).
struct DeviceGlyphTexture {
    const void* asset;
    d3d11::ID3D11Texture2D* texture;
    d3d11::ID3D11ShaderResourceView* view;
};
DeviceGlyphTexture g_glyphTextures[kTextFontSlotCount] = {};

void* TextureView(const void* texture) {
    return texture != nullptr && g_textureViews != nullptr ? g_textureViews(texture) : nullptr;
}

// The texture binding of a draw: its view in the draw's one texture handle.
void BindTexture(TextDrawSlot& slot, const void* texture) {
    slot.texture = texture;
    slot.textureView = TextureView(texture);
    slot.materialData.textureCount = 1;
    slot.materialData.textureHandles = &slot.textureView;
}

// A new draw of the object's material: its own constants (from the text heap), the variant of
// its flags and the shared index buffer for each pass.
void MakeDraw(const TextObject* object, TextDrawSlot& slot) {
    const TextMaterial* material = object->material;
    slot.made = true;
    slot.constants = nullptr;
    slot.materialData = renMaterialConstantBlock{};
    if (material != nullptr && material->constants != nullptr && material->constantBytes > 0) {
        slot.constants = static_cast<uint8_t*>(TextHeap_Alloc(material->constantBytes, 16));
        if (slot.constants != nullptr) {
            std::memcpy(slot.constants, material->constants, material->constantBytes);
            slot.materialData.constants = slot.constants;
            slot.materialData.constantSize = material->constantBytes;
        }
    }
    for (int p = 0; p < 2; ++p) {
        slot.drawFlags[p] = material != nullptr ? TextDraw_Flags(*material, object->secondMode != 0) : 0;
        slot.input[p] = renPartDrawSlot{
            material != nullptr ? TextDraw_FindVariant(*material, slot.drawFlags[p]) : nullptr,
            TextRender_IndexBuffer(), 0, 0};
    }
}

// The pass record's vertex-stream table: the shared buffer, stride 48, three elements.
void BindStreams(TextPassRecord& pass) {
    static_assert(kTextStreamBlockBytes == kDxMaxVertexBuffers * sizeof(DxVertexStream));
    auto* streams = reinterpret_cast<DxVertexStream*>(pass.streams);
    std::memset(pass.streams, 0, sizeof pass.streams);
    const DxBuffer* buffer = TextRender_VertexBuffer();
    if (buffer == nullptr) return;
    // Semantics POSITION, TEXCOORD0 and COLOR0; 32-bit floats.
    const uint8_t elements[3][3] = {{0, 3, 0}, {3, 2, 24}, {7, 4, 32}};
    for (int e = 0; e < 3; ++e) {
        streams[e].semantic = elements[e][0];
        streams[e].format = 0;
        streams[e].count = elements[e][1];
        streams[e].offset = elements[e][2];
        streams[e].buffer = buffer;
        streams[e].stride = kTextVertexBytes;
    }
}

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
    g_publishedCount = 0;
    TextRender_ReleaseGlyphTextures();
    renSetTextObjectList(nullptr, 0, false);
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

uint32_t TextDraw_Flags(const TextMaterial& material, bool secondMode) {
    uint32_t flags = secondMode ? 1536u : 512u;
    const uint32_t kinds = material.passKinds;
    if ((kinds & ((1u << 9) | (1u << 10))) != 0) flags += 0x10;
    if ((kinds & (1u << 12)) != 0) flags += 0x40;
    if ((kinds & (1u << 13)) != 0) flags += 0x80;
    if ((kinds & (1u << 14)) != 0) flags += 0x100;
    return (flags | material.flags) & 0x7FC03FFFu;
}

const renShaderSet* TextDraw_FindVariant(const TextMaterial& material, uint32_t flags) {
    for (uint32_t i = 0; material.variants != nullptr && i < material.variantCount; ++i)
        if (material.variants[i].key == flags) return &material.variants[i];
    return nullptr;
}

void TextRender_SetTextureViews(TextTextureViewFn views) {
    g_textureViews = views;
}

void* TextRender_GlyphTextureView(const void* texture) {
    if (texture == nullptr) return nullptr;
    DeviceGlyphTexture* free = nullptr;
    for (DeviceGlyphTexture& t : g_glyphTextures) {
        if (t.asset == texture) return t.view;
        if (t.asset == nullptr && free == nullptr) free = &t;
    }
    d3d11::ID3D11Device* device = DxGetDevice();
    if (device == nullptr || free == nullptr) return nullptr;
    // The font load checked the header and the first mip's bytes.
    uint32_t header[5];
    std::memcpy(header, texture, sizeof header);
    d3d11::D3D11_TEXTURE2D_DESC desc{};
    desc.Width = header[2];
    desc.Height = header[3];
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = dxgi::DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = d3d11::D3D11_USAGE_DEFAULT;
    desc.BindFlags = d3d11::D3D11_BIND_SHADER_RESOURCE;
    const d3d11::D3D11_SUBRESOURCE_DATA data{static_cast<const uint8_t*>(texture) + sizeof header,
                                             header[2] * 4, 0};
    DeviceGlyphTexture made{texture, nullptr, nullptr};
    if (device->CreateTexture2D(&desc, &data, &made.texture) != dxgi::S_OK ||
        device->CreateShaderResourceView(made.texture, nullptr, &made.view) != dxgi::S_OK) {
        if (made.texture != nullptr) made.texture->Release();
        tb::DebugPrintf("text: the device refused a %u x %u glyph texture\n", header[2], header[3]);
        return nullptr;
    }
    *free = made;
    return made.view;
}

void TextRender_ReleaseGlyphTextures() {
    for (DeviceGlyphTexture& t : g_glyphTextures) {
        if (t.view != nullptr) t.view->Release();
        if (t.texture != nullptr) t.texture->Release();
        t = DeviceGlyphTexture{};
    }
}

void TextDraw_SetSdfRatio(const TextObject* object, TextDrawSlot* slot, const TextFont* font) {
    if (font == nullptr) return;
    slot->sdfRatio = TextDraw_SdfRatio(font->textureHeight, font->margin);
    const TextMaterial* material = object->material;
    if (material == nullptr || material->sdfRatioOffset < 0 || slot->constants == nullptr) return;
    const auto at = static_cast<uint32_t>(material->sdfRatioOffset);
    if (at > material->constantBytes || material->constantBytes - at < sizeof(float)) return;
    std::memcpy(slot->constants + at, &slot->sdfRatio, sizeof(float));
}

void TextObject_FreeDraws(TextObject* object) {
    for (TextDrawSlot& slot : object->slots) {
        TextHeap_Free(slot.constants);
        slot.constants = nullptr;
        slot.made = false;
    }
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
        const TextFontSlot* font = TextFonts_Slot(g->run->fontSlot);
        TextDrawSlot* slot = nullptr;
        for (int i = 0; i < object->slotCount && slot == nullptr; ++i)
            if (object->slots[i].texture == texture) slot = &object->slots[i];
        if (slot != nullptr) {
            TextDraw_SetSdfRatio(object, slot, font != nullptr ? font->font : nullptr);
            continue;
        }
        for (int i = 0; i < object->slotCount && slot == nullptr; ++i)
            if (object->slots[i].texture == nullptr) slot = &object->slots[i];
        if (slot == nullptr) {
            if (object->slotCount == kTextDrawSlots) continue; // more fonts than draws: not drawn
            slot = &object->slots[object->slotCount++];
            MakeDraw(object, *slot);
        }
        BindTexture(*slot, texture);
        TextDraw_SetSdfRatio(object, slot, font != nullptr ? font->font : nullptr);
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
            BindStreams(pass);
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
                slot.input[p].startIndex =
                    slot.firstIndex[p] < 0 ? 0u : static_cast<uint32_t>(slot.firstIndex[p]);
                slot.input[p].indexCount = slot.indexCount[p];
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
    return TextRender_FillVerticesOn(g_buffersMade ? Render_MainContext() : nullptr);
}

uint32_t TextRender_FillVerticesOn(DxGfxContext* gfx) {
    if (!TextSystem_IsReady()) {
        renSetTextObjectList(nullptr, 0, false);
        return 0;
    }
    const uint32_t quota = TextObjects_FrameQuota();
    if (!g_buffersMade || gfx == nullptr || quota == 0) {
        // Nothing can be written: the objects still turn their pass records over.
        TextRender_FillInto(nullptr, 0);
        g_publishedCount = 0;
        renSetTextObjectList(nullptr, 0, false);
        return 0;
    }
    auto* mapped =
        static_cast<TextVertex*>(gfx->BeginBufferUpdate(&g_vertexBuffer, 2, quota * kTextGlyphVertexBytes));
    const uint32_t written = TextRender_FillInto(mapped, mapped != nullptr ? quota : 0);
    TextRender_PublishDraws();
    return written;
}

uint32_t TextRender_PublishDraws() {
    uint32_t count = 0;
    for (TextObject* o = TextObjects_FirstActive(); o != nullptr && count < kTextGlyphQuota; o = o->next) {
        // The pass just written is the one the parity left.
        const int p = o->parity ^ 1;
        const TextPassRecord& pass = o->passes[p];
        if (!pass.ready || o->material == nullptr) continue;
        uint16_t parts = 0;
        for (int s = 0; s < o->slotCount; ++s) {
            TextDrawSlot& slot = o->slots[s];
            if (!slot.made || !slot.shown || slot.texture == nullptr || slot.indexCount[p] == 0) continue;
            o->drawParts[parts++] =
                renTextObjectPart{&slot.input[p], o->material->material, &slot.materialData};
        }
        if (parts == 0) continue;
        renPartRecord& primitive = o->primitive;
        for (int k = 0; k < 3; ++k) {
            primitive.centre[k] = o->boundsCentre[k];
            primitive.halfExtents[k] = o->boundsRadius;
        }
        renTextStyleRecord& style = o->drawStyle;
        style = renTextStyleRecord{nullptr, 0x3C00, 0, o->drawFlags, 0};
        renTextObjectRecord& r = o->drawRecord;
        std::memcpy(&r.transforms[0], pass.textToWorld, sizeof pass.textToWorld);
        // Last frame's pass record holds the previous transform.
        const TextPassRecord& last = o->passes[p ^ 1];
        std::memcpy(&r.transforms[1], last.textToWorld, sizeof last.textToWorld);
        r.visible[0] = 1;
        r.visible[1] = 0;
        r.current = 0;
        r.viewMask = o->layerMask;
        r.primitive = &primitive;
        r.drawRecord = pass.streams;
        r.parts = o->drawParts;
        r.partCount = parts;
        r.radius = o->worldRadius;
        r.style = &style;
        r.styleShaderBits = nullptr;
        r.styleShaderBitCount = 0;
        r.styleIndex = 0;
        g_published[count++] = &r;
    }
    g_publishedCount = count;
    renSetTextObjectList(g_published, count, count > 0);
    return count;
}

void TextRender_Forget(const TextObject* object) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < g_publishedCount; ++i)
        if (g_published[i] != &object->drawRecord) g_published[kept++] = g_published[i];
    if (kept == g_publishedCount) return;
    g_publishedCount = kept;
    renSetTextObjectList(g_published, kept, kept > 0);
}
