// The light set of a view's list: its lights with their keys, the main view's shadow maps, the
// GI volumes as ambient volumes and the mirror shadow regions as box volumes.
#include "render/ren/lights/ren_light_lists.h"

#include "core/memory/frame_allocator.h"
#include "render/ren/lights/ren_shadow_views.h"
#include "render/ren/views/ren_scene.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace renlightsets {

// One record per light; a light has a map when it is among the kept shadowed lights (the first
// group) and its first view was made: the view's view-projection takes the light into that
// view's clip space, and the map is the atlas its tile lies in. The tile itself is placed by the
// compaction later, so a light whose tile finds no room still holds its map this frame (its
// shadow record then fades it out fully).
bool BuildShadows(renLightSet* set, const renLightSetShadowInputs* in, AtomicFrameAllocator* frame) {
    if (in == nullptr || in->requests == nullptr || in->views == nullptr || in->atlas == nullptr) return true;
    const int32_t n = set->lightCount;
    auto* shadows = static_cast<renLightSetShadow*>(
        frame->Allocate(static_cast<uint32_t>(sizeof(renLightSetShadow) * static_cast<size_t>(n)),
                        alignof(renLightSetShadow)));
    if (shadows == nullptr) return false;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        renLightSetShadow& s = *new (&shadows[i]) renLightSetShadow{Mat44_Identity(), nullptr};
        if (i >= set->firstGroupCount) continue;
        const renShadowViewSet& views = in->requests[i].sets[0];
        if (views.count == 0) continue;
        // Set 0 holds cascades or a local light's view, ids 16..31.
        const int32_t id = views.viewIds[0];
        if (id < kRenShadowViewFirstId || id >= kRenShadowViewFirstId + kRenShadowViewCapacity) continue;
        const renShadowView& view = in->views->views[id - kRenShadowViewFirstId];
        if (!view.active) continue;
        s.matrix = view.viewProjection;
        s.map = in->atlas;
        any = true;
    }
    set->shadows = any ? shadows : nullptr;
    return true;
}

// A GI volume as an ambient volume: its node's matrix is the volume's transform (the unit box
// around its origin, so half extents 0.5 in volume space), the attachment its second matrix.
// The index texture (one texel a brick of cells) is the main 3D texture, SH0 (one texel a cell)
// the second, and the four SH views the four further textures; the sizes give the blend margin,
// the volume's y along the textures' depth. The list sorts the volumes nearest first: that order
// breaks ties.
void Size(float out[3], const DxTexture& t) {
    out[0] = static_cast<float>(std::max<uint16_t>(t.width, 1));
    out[1] = static_cast<float>(std::max<uint16_t>(t.height, 1));
    out[2] = static_cast<float>(std::max<uint16_t>(t.depth, 1));
}
const void* Handle(const DxTexture* t) {
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
void AmbientVolumeOf(renAmbientVolume* out, const renGIVolumeRecord& r, int32_t order) {
    std::memcpy(&out->transform, r.world, sizeof out->transform);
    std::memcpy(&out->second, r.attachment, sizeof out->second);
    out->hasMain = r.index != nullptr;
    if (out->hasMain) Size(out->mainSize, *r.index);
    out->hasSecond = r.sh[0] != nullptr;
    if (out->hasSecond) Size(out->secondSize, *r.sh[0]);
    out->scale = r.scale;
    std::memcpy(out->colour, r.tint, sizeof out->colour);
    out->textures[0] = Handle(r.index);
    for (int32_t k = 0; k < 4; ++k) out->textures[1 + k] = Handle(r.sh[k]);
    out->priority = r.priority;
    out->tieValue = static_cast<float>(order);
}

// A mirror shadow region as a box volume: its node's axes and position are the box (the axes'
// lengths its edges), its world-to-box matrix, fade factor, priority and shadow texture follow.
void BoxVolumeOf(renLightSetBoxVolume* out, const renMirrorShadowRegionRecord& r) {
    std::memset(out, 0, sizeof *out);
    for (int32_t a = 0; a < 3; ++a)
        out->axes[a] = Vec4_Set(r.world[4 * a], r.world[4 * a + 1], r.world[4 * a + 2], 0.0f);
    out->centre = Vec4_Set(r.world[12], r.world[13], r.world[14], 1.0f);
    std::memcpy(&out->matrix, r.worldToBox, sizeof out->matrix);
    std::memcpy(&out->value, &r.fadeFactor, sizeof out->value);
    out->priority = r.priority;
    out->texture = r.shadow;
}

bool BuildVolumes(renLightSet* set, const renLightList& list, AtomicFrameAllocator* frame) {
    const int32_t gi = list.giVolumes != nullptr ? std::max(list.giVolumeCount, 0) : 0;
    const int32_t regions = list.mirrorRegions != nullptr ? std::max(list.mirrorRegionCount, 0) : 0;
    if (gi == 0 && regions == 0) return true;
    if (frame == nullptr) return false;
    if (gi > 0) {
        auto* volumes = static_cast<renAmbientVolume*>(
            frame->Allocate(static_cast<uint32_t>(sizeof(renAmbientVolume) * static_cast<size_t>(gi)),
                            alignof(renAmbientVolume)));
        auto* baked = static_cast<renAmbientVolumeBaked*>(
            frame->Allocate(static_cast<uint32_t>(sizeof(renAmbientVolumeBaked) * static_cast<size_t>(gi)),
                            alignof(renAmbientVolumeBaked)));
        if (volumes == nullptr || baked == nullptr) return false;
        for (int32_t i = 0; i < gi; ++i)
            AmbientVolumeOf(new (&volumes[i]) renAmbientVolume{}, list.giVolumes[i], i);
        renAmbientVolumes_Bake(baked, volumes, gi);
        set->ambientVolumeCount = gi;
        set->ambientVolumes = volumes;
        set->ambientBaked = baked;
    }
    if (regions > 0) {
        auto* boxes = static_cast<renLightSetBoxVolume*>(frame->Allocate(
            static_cast<uint32_t>(sizeof(renLightSetBoxVolume) * static_cast<size_t>(regions)),
            alignof(renLightSetBoxVolume)));
        if (boxes == nullptr) return false;
        for (int32_t i = 0; i < regions; ++i) BoxVolumeOf(&boxes[i], list.mirrorRegions[i]);
        set->boxVolumeCount = regions;
        set->boxVolumes = boxes;
    }
    return true;
}

} // namespace renlightsets

uint32_t renLightSetFlagsOf(uint32_t recordFlags) {
    constexpr uint32_t kSameBits = kRenLightNotTiled | kRenLightNotInFog | kRenLightFlag20 | kRenLightFlag40 |
                                   kRenLightNearestFlagged | kRenLightFlag400 | kRenLightFlag800;
    uint32_t flags = recordFlags & kSameBits;
    if ((recordFlags & kRenLightHasProjector) != 0) flags |= kRenLightProjector;
    return flags;
}

bool renBuildLightSet(renLightSet* set, const renLightList& list, AtomicFrameAllocator* frame,
                      const renLightSetShadowInputs* shadowInputs) {
    *set = renLightSet{};
    const uint32_t n = list.lightCount;
    if (n == 0) {
        // A view without lights can still hold volumes.
        if (renlightsets::BuildVolumes(set, list, frame)) return true;
        *set = renLightSet{};
        return false;
    }
    if (frame == nullptr || list.records == nullptr || list.gpuLights == nullptr) return false;
    auto* lights = static_cast<renLightSetLight*>(
        frame->Allocate(static_cast<uint32_t>(sizeof(renLightSetLight) * n), alignof(renLightSetLight)));
    auto* parameters = static_cast<float(*)[kRenLightParameterCount]>(
        frame->Allocate(static_cast<uint32_t>(sizeof(float[kRenLightParameterCount]) * n), 16));
    auto* keys = static_cast<renLightSetKey*>(
        frame->Allocate(static_cast<uint32_t>(sizeof(renLightSetKey) * n), alignof(renLightSetKey)));
    auto* quads = static_cast<renLightSetKeyQuad*>(frame->Allocate(
        static_cast<uint32_t>(sizeof(renLightSetKeyQuad) * ((n + 3) / 4)), alignof(renLightSetKeyQuad)));
    if (lights == nullptr || parameters == nullptr || keys == nullptr || quads == nullptr) return false;
    static_assert(sizeof(renGpuLight) == sizeof(float[kRenLightParameterCount]));
    for (uint32_t i = 0; i < n; ++i) {
        const renLightRecord& r = list.records[i];
        const renGpuLight& gpu = list.gpuLights[i];
        renLightSetLight& out = *new (&lights[i]) renLightSetLight{};
        renLightCullData& c = out.cull;
        c.position = Vec4_Set(r.world[12], r.world[13], r.world[14], 1.0f);
        c.direction = Vec4_Set(gpu.direction[0], gpu.direction[1], gpu.direction[2], 0.0f);
        c.sphere = Vec4_Set(r.sphere[0], r.sphere[1], r.sphere[2], r.sphere[3]);
        for (int a = 0; a < 3; ++a)
            c.box.axis[a] = Vec4_Set(r.box[3 * a], r.box[3 * a + 1], r.box[3 * a + 2], 0.0f);
        c.box.centre = Vec4_Set(r.box[9], r.box[10], r.box[11], 1.0f);
        c.cosHalfAngle = r.cosOuter;
        c.range = r.range;
        c.type = r.type;
        out.name = r.name != nullptr ? r.name : "";
        out.flags = renLightSetFlagsOf(r.flags);
        std::memcpy(parameters[i], &gpu, sizeof gpu);
    }
    set->lightCount = static_cast<int32_t>(n);
    set->firstGroupCount =
        static_cast<int32_t>(std::min<uint32_t>(list.shadowedCount, kRenLightSetMaxFirstGroup));
    set->lights = lights;
    set->parameters = parameters;
    if (!renlightsets::BuildShadows(set, shadowInputs, frame)) return false;
    if (!renlightsets::BuildVolumes(set, list, frame)) return false;
    renLightSet_BuildKeys(keys, lights, set->shadows, static_cast<int32_t>(n));
    set->keys = keys;
    renLightSet_BuildKeyQuads(quads, keys, static_cast<int32_t>(n));
    set->keyQuads = quads;
    // At least one quad: a set with no flagged light still says so.
    const int32_t flaggedCount = renLightSet_CountFlagged(keys, static_cast<int32_t>(n));
    auto* flagged = static_cast<renLightSetFlaggedQuad*>(frame->Allocate(
        static_cast<uint32_t>(sizeof(renLightSetFlaggedQuad) * std::max(1, (flaggedCount + 3) / 4)),
        alignof(renLightSetFlaggedQuad)));
    if (flagged == nullptr) return false;
    renLightSet_BuildFlaggedQuads(flagged, keys, static_cast<int32_t>(n));
    set->flaggedCount = flaggedCount;
    set->flaggedQuads = flagged;
    auto* fullListLights =
        static_cast<int32_t*>(frame->Allocate(static_cast<uint32_t>(sizeof(int32_t) * n), alignof(int32_t)));
    if (fullListLights == nullptr) return false;
    set->fullListLightCount = renLightSet_BuildFullListLights(fullListLights, keys, static_cast<int32_t>(n));
    set->fullListLights = fullListLights;
    return true;
}
