/*
 * Turns the listed text objects into draw items and packets in the frame's draw views. One call
 * stores the list, its count and a switch in file-level variables; the submit call reads them
 * later, so the list has to be set first, and without a lock the two calls must not overlap. For a
 * visible object it takes a run of items, fills one per part from the object's transforms and
 * style, then builds a packet in the views whose layers and bucket accept the item.
 */
#include "render/ren/draw/ren_text_draws.h"

#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/views/ren_view.h"
#include "render/ren/views/ren_view_clip.h"

#include <cstring>

namespace {

constinit const renTextObjectRecord* const* g_objects = nullptr;
constinit uint32_t g_count = 0;
constinit bool g_enabled = false;

// dot(position - camera, -forward): the camera looks down the -z row of its matrix.
float DepthFrom(const renView* view, const float position[3]) {
    if (view == nullptr) return 0.0f;
    float c[16];
    std::memcpy(c, &view->camera, sizeof c);
    float depth = 0.0f;
    // Points in front of the camera come out negative: with the camera at the origin and a z row
    // of (0, 0, 1), a point at (0, 0, -5) gives -5.
    for (int k = 0; k < 3; ++k) depth += (position[k] - c[12 + k]) * c[8 + k];
    return depth;
}

} // namespace

float renChainOpacity(const renTextStyleRecord* style) {
    constexpr int kMaxDepth = 64;
    float opacity = 1.0f;
    // Opacities multiply down the chain, so 0.5 under a parent of 0.5 gives 0.25. Ancestors past
    // the 64th style are not multiplied in.
    for (int depth = 0; style != nullptr && depth < kMaxDepth; ++depth, style = style->parent)
        opacity *= renHalfToFloat(style->opacity);
    return opacity;
}

void renSetTextObjectList(const renTextObjectRecord* const* objects, uint32_t count, bool enabled) {
    g_objects = objects;
    // A null array forces the count to 0, so the submit loop cannot index it whatever count was
    // passed.
    g_count = objects != nullptr ? count : 0;
    g_enabled = enabled;
}

uint32_t renTextObjectListCount() {
    return g_count;
}

uint32_t renSubmitTextObjectDraws() {
    if (!g_enabled) return 0;
    uint32_t built = 0;
    const renView* main = nullptr;
    bool mainFound = false;
    for (uint32_t n = 0; n < g_count; ++n) {
        const renTextObjectRecord* o = g_objects[n];
        if (o == nullptr || o->partCount == 0 || o->parts == nullptr) continue;
        // Masking to bit 0 keeps the index inside the two-element arrays, and makes current ^ 1
        // the other transform below.
        const int current = o->current & 1;
        if (o->visible[current] == 0) continue;
        const renTextStyleRecord* style = o->style;
        const uint32_t shaderBits = o->styleShaderBits != nullptr && o->styleIndex < o->styleShaderBitCount
                                        ? o->styleShaderBits[o->styleIndex] & 7u
                                        : 0u;
        const float opacity = renChainOpacity(style);
        const uint16_t second = style != nullptr ? style->secondValue : 0;
        const uint32_t styleFlags = style != nullptr ? style->flags & 0x7FFFFu : 0u;
        // The run is taken as a whole because the parts are addressed as first + p.
        const uint32_t first = renAllocDrawItems(o->partCount);
        if (first == kRenDrawItemNone) return built;
        for (uint16_t p = 0; p < o->partCount; ++p) {
            const renTextObjectPart& part = o->parts[p];
            renDrawItem* item = renGetDrawItem(first + p);
            item->part = o->primitive;
            item->material = part.material;
            item->materialData = part.materialData;
            item->drawRecord = o->drawRecord;
            item->partShaders = part.slot;
            item->world = o->transforms[current];
            item->prevWorld = o->transforms[current ^ 1];
            float position[3];
            std::memcpy(position, &item->world.r[3], sizeof position);
            for (int k = 0; k < 3; ++k) item->boundingSphere[k] = position[k];
            item->boundingSphere[3] = o->radius;
            item->opacity = renFloatToHalf(opacity);
            item->paramA = renFloatToHalf(1.0f);
            item->paramB = second;
            item->ownerParam = style != nullptr ? static_cast<uint32_t>(style->layer) : 0u;
            renDrawItem::Init(item, styleFlags, o->primitive, part.material);
            // Bits 1 to 3 are cleared so that they follow only the style and shader bits; bit 7
            // stays off. Style flag 0x20000 with shader bits 2 sets bits 1 and 2.
            uint32_t raster = item->stateFlags & ~((1u << 1) | (1u << 2) | (1u << 3) | (1u << 7));
            if ((styleFlags & 0x20000u) != 0 || (shaderBits & 4u) != 0) raster |= 1u << 1;
            if ((styleFlags & 0x40000u) != 0 || (shaderBits & 2u) != 0) raster |= 1u << 2;
            if ((styleFlags & 0x2000u) != 0) raster |= 1u << 3;
            item->stateFlags = raster;
            if ((item->listFlags & 0x8003002u) != 0) {
                // The flag, not the pointer, records the lookup, so a null main view is not looked
                // up again for later items.
                if (!mainFound) {
                    main = renMainDrawView();
                    mainFound = true;
                }
                // Bits 1 and 3 of the mask are the second camera's layers.
                const renView* camera = (o->viewMask & 0xAu) != 0 ? renGetFixedView(1) : main;
                item->sortDepth = DepthFrom(camera != nullptr ? camera : main, position);
            }
            item->renderState = renDrawItem::BuildRenderState(item, nullptr, nullptr);
            for (int32_t v = 0; v < renDrawViewCount(); ++v) {
                const renDrawView* view = renGetDrawView(v);
                // The render view's layers, not the bucket's admission bits.
                const uint64_t layers = view->view != nullptr ? view->view->mask : 0;
                // A draw view without a render view has layers 0 and is skipped here. An object
                // mask of 0xA meets a view mask of 0x2 but not 0x5.
                if (view->bucket == nullptr || (layers & o->viewMask) == 0) continue;
                if (!renDrawItem::AcceptedBy(*view->bucket, *item)) continue;
                renPacketView packetView;
                if (!renBucketPacketView(*view->bucket, &packetView)) continue;
                if (renDrawItem::BuildDrawPacket(item, nullptr, packetView,
                                                 static_cast<uint32_t>(view->bucket->shaderSlot), nullptr,
                                                 nullptr, 1) != nullptr)
                    ++built;
            }
        }
    }
    return built;
}
