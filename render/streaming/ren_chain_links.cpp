#include "render/streaming/ren_chain_links.h"

#include "core/math/frustum.h"
#include "core/math/vec4_ops.h"
#include "render/ren/culling/ren_lod_select.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/views/ren_view.h"
#include "render/ren/views/ren_view_clip.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>

namespace {

// Items of the link model's own call, and of its shadow call.
constexpr uint32_t kLinkItemFlags = 0x801;
constexpr uint32_t kShadowItemFlags = 4;

const renView* LinkBucketView(int32_t bucket) {
    const renDrawBucket* b =
        bucket >= 0 && bucket < renDrawBucketCount() ? renGetDrawBucket(bucket) : nullptr;
    return b != nullptr ? static_cast<const renView*>(b->view) : nullptr;
}

// The link model's sphere placed by the link's frame (the frame's axes are unit length).
Vec4 LinkCentre(const renLinkModel& model, const Mat44& m) {
    return Mat44_Transform(Vec4_Set(model.sphere[0], model.sphere[1], model.sphere[2], 1.0f), m);
}

// The link model's levels as the model server's level choice reads a LOD table; a link's
// geometry is resident once its model drew.
renLodInfo LinkLodInfo(const void* table, int32_t index) {
    const auto* model = static_cast<const renLinkModel*>(table);
    const renLinkLod& lod = model->lods[index];
    return renLodInfo{lod.switchDistance, static_cast<uint16_t>(lod.partCount), 0};
}
bool LinkLodResident(const void*, int32_t) {
    return true;
}
bool LinkLodStreamed(const void*, int32_t, float) {
    return true;
}

// A model without levels is one level of all its parts; levels past the parts are cut back.
void NormaliseLods(renLinkModel* m) {
    if (m->lodCount == 0 || m->lodCount > kRenLinkMaxLods) {
        m->lodCount = 1;
        m->lods[0] = renLinkLod{FLT_MAX, 0, m->partCount};
    }
    for (uint32_t i = 0; i < m->lodCount; ++i) {
        renLinkLod& lod = m->lods[i];
        lod.firstPart = std::min(lod.firstPart, m->partCount);
        lod.partCount = std::min(lod.partCount, m->partCount - lod.firstPart);
    }
}

} // namespace

renChainLinkSink::renChainLinkSink(uint32_t frame, renLinkModelSource source)
    : frame_(frame), source_(source) {}

void renChainLinkSink::BeginFrame(uint32_t frame) {
    frame_ = frame;
    model_ = nullptr;
    modelFound_ = false;
    passesBuilt_ = false;
    passCount_ = 0;
    linkCount_ = 0;
    stats_ = renChainLinkStats{};
    eyeBuilt_ = false;
}

uint32_t renChainLinkSink::ChooseLod(const Mat44& matrix) {
    if (parts_.lodCount <= 1) return 0;
    if (!eyeBuilt_) {
        eyeBuilt_ = true;
        const renView* main = renMainDrawView();
        eyeFound_ = main != nullptr;
        if (main != nullptr) {
            Vec4_Store(main->camera.r[3], eye_);
            eye_[3] = 0.0f;
            lodScale_ = main->cameraRecord != nullptr ? main->cameraRecord->fovScale : 1.0f;
        }
    }
    // Without a main view every link draws its finest level.
    if (!eyeFound_) return 0;
    renLodTableView table;
    table.lodCount = static_cast<int32_t>(parts_.lodCount);
    table.lod = &LinkLodInfo;
    table.requestStreaming = &LinkLodStreamed;
    table.resident = &LinkLodResident;
    table.table = &parts_;
    const Vec4 c = LinkCentre(parts_, matrix);
    const float centre[3] = {Vec4_GetX(c), Vec4_GetY(c), Vec4_GetZ(c)};
    float fade = 0.0f, distanceFade = 0.0f;
    const int32_t lod = renSelectLod(table, eye_, centre, lodScale_, 0.0f, &fade, &distanceFade);
    return lod < 0 ? kNoLevel : static_cast<uint32_t>(lod);
}

const renLinkLod& renChainLinkSink::LevelOf(const Link& link) const {
    static constexpr renLinkLod kNothing{0.0f, 0, 0};
    return link.lod < parts_.lodCount ? parts_.lods[link.lod] : kNothing;
}

const renLinkModel* renChainLinkSink::Resolve(const void* model) {
    if (model != model_ || model == nullptr) {
        model_ = model;
        parts_ = renLinkModel{};
        modelFound_ =
            model != nullptr && source_ != nullptr && source_(model, &parts_) && parts_.partCount > 0;
        parts_.partCount = std::min(parts_.partCount, kRenLinkMaxParts);
        NormaliseLods(&parts_);
    }
    return modelFound_ ? &parts_ : nullptr;
}

int32_t renChainLinkSink::FramePasses(const ChainPass** passes) {
    if (!passesBuilt_) {
        passesBuilt_ = true;
        passCount_ = 0;
        const int32_t buckets = std::min(renDrawBucketCount(), kChainMaxPasses);
        for (int32_t i = 0; i < buckets; ++i)
            if (const renDrawBucket* b = renGetDrawBucket(i))
                passes_[passCount_++] = ChainPass{i, 1u, static_cast<uint32_t>(b->mask)};
    }
    *passes = passes_;
    return passCount_;
}

bool renChainLinkSink::IsCulled(const void* model, const Mat44& matrix, uint64_t views) {
    const renLinkModel* m = Resolve(model);
    if (m == nullptr) return true;
    const Vec4 centre = LinkCentre(*m, matrix);
    for (int32_t v = 0; v < 64 && views != 0; ++v) {
        if ((views & (uint64_t{1} << v)) == 0) continue;
        views &= ~(uint64_t{1} << v);
        const renView* view = LinkBucketView(v);
        if (view == nullptr) continue;
        Frustum f;
        f.count = static_cast<uint32_t>(std::clamp(view->clipPlaneCount, 0, 15));
        std::copy_n(view->clipPlanes, f.count, f.planes);
        if (!Frustum_IsSphereOutside(f, centre, m->sphere[3])) return false;
    }
    ++stats_.culled;
    return true;
}

void renChainLinkSink::DrawLink(const void* model, bool, const Mat44& matrix, const Mat44& previous,
                                float value, bool, const ChainAcceptedPasses&) {
    if (Resolve(model) == nullptr) return;
    if (linkCount_ == kChainBatchCapacity) {
        ++stats_.refused;
        return;
    }
    links_[linkCount_++] = Link{matrix, previous, value, ChooseLod(matrix)};
}

void renChainLinkSink::EndLinks(const void* model, bool shadow, bool uniform,
                                const ChainAcceptedPasses& passes) {
    if (Resolve(model) != nullptr && linkCount_ > 0) {
        if (uniform)
            DrawInstanced(shadow, passes);
        else
            DrawLinkItems(shadow, passes);
    }
    linkCount_ = 0;
}

void renChainLinkSink::FillItem(renDrawItem* item, const renLinkPart& part, const Link& link,
                                bool shadow) const {
    renModelPartDraw draw{};
    draw.owner = &part.owner;
    draw.part = &part.part;
    draw.material = &part.material;
    draw.materialData = part.materialData;
    draw.slot = part.slot;
    draw.drawRecord = part.drawRecord;
    draw.world = link.matrix;
    draw.prevWorld = link.previous;
    const Vec4 centre = LinkCentre(parts_, link.matrix);
    draw.sphere[0] = Vec4_GetX(centre);
    draw.sphere[1] = Vec4_GetY(centre);
    draw.sphere[2] = Vec4_GetZ(centre);
    draw.sphere[3] = parts_.sphere[3];
    draw.opacity = 1.0f;
    draw.paramA = 1.0f;
    draw.paramB = link.value;
    draw.bindingId = -1;
    renInitModelPartItem(item, draw, nullptr);
    item->listFlags |= shadow ? kShadowItemFlags : kLinkItemFlags;
}

uint32_t renChainLinkSink::Offer(renDrawItem* item, renRenderStateBlock* constants, const DxBuffer* instances,
                                 uint32_t instanceCount, const renLinkPart& part,
                                 const ChainAcceptedPasses& passes) {
    uint32_t built = 0;
    for (int32_t p = 0; p < passes.count; ++p) {
        const ChainPass* pass = passes.passes[p];
        const renDrawBucket* bucket =
            pass->view >= 0 && pass->view < renDrawBucketCount() ? renGetDrawBucket(pass->view) : nullptr;
        if (bucket == nullptr) continue;
        const auto* view = static_cast<const renView*>(bucket->view);
        if (view == nullptr || (view->mask & part.layers) == 0) continue;
        if (!renDrawItem::AcceptedBy(*bucket, *item)) continue;
        renPacketView packetView;
        if (!renBucketPacketView(*bucket, &packetView)) continue;
        if (renDrawItem::BuildDrawPacket(item, constants, packetView,
                                         static_cast<uint32_t>(bucket->shaderSlot), nullptr, instances,
                                         instanceCount) != nullptr)
            ++built;
    }
    stats_.packets += built;
    return built;
}

void renChainLinkSink::DrawLinkItems(bool shadow, const ChainAcceptedPasses& passes) {
    uint32_t total = 0;
    for (int32_t l = 0; l < linkCount_; ++l) total += LevelOf(links_[l]).partCount;
    if (total == 0) return;
    // All of the call's items at once: the pool refuses (and reports) a call it cannot hold.
    const uint32_t first = renAllocDrawItems(total);
    if (first == kRenDrawItemNone) {
        stats_.refused += static_cast<uint32_t>(linkCount_);
        return;
    }
    stats_.items += total;
    uint32_t next = first;
    for (int32_t l = 0; l < linkCount_; ++l) {
        const renLinkLod& lod = LevelOf(links_[l]);
        for (uint32_t p = lod.firstPart; p < lod.firstPart + lod.partCount; ++p) {
            renDrawItem* item = renGetDrawItem(next++);
            if (item == nullptr) continue;
            FillItem(item, parts_.parts[p], links_[l], shadow);
            Offer(item, nullptr, nullptr, 1, parts_.parts[p], passes);
        }
    }
}

void renChainLinkSink::DrawInstanced(bool shadow, const ChainAcceptedPasses& passes) {
    const uint32_t first = renAllocDrawItems(parts_.partCount);
    if (first == kRenDrawItemNone) {
        stats_.refused += static_cast<uint32_t>(linkCount_);
        return;
    }
    stats_.items += parts_.partCount;
    // One item per part stands for its group; the links' records carry their frames.
    uint64_t hashes[kRenLinkMaxParts];
    renDrawItem* items[kRenLinkMaxParts];
    for (uint32_t p = 0; p < parts_.partCount; ++p) {
        items[p] = renGetDrawItem(first + p);
        FillItem(items[p], parts_.parts[p], links_[0], shadow);
        // Parts of one state still draw their own geometry: the part goes into the key.
        hashes[p] = renDrawItem::StateHash(*items[p]) ^ (uint64_t{p} << 56);
    }
    // Each link's records go to the groups of its own level's parts.
    int32_t dropped = 0;
    for (int32_t l = 0; l < linkCount_; ++l) {
        const renLinkLod& lod = LevelOf(links_[l]);
        for (uint32_t p = lod.firstPart; p < lod.firstPart + lod.partCount; ++p)
            if (!batch_.Add(hashes[p], links_[l].matrix, links_[l].previous, links_[l].value)) ++dropped;
    }
    stats_.refused += static_cast<uint32_t>(dropped);

    // One block of the frame's buffer for the whole call, split among the groups.
    const renInstanceReservation block = renReserveInstances(static_cast<uint32_t>(batch_.Count()));
    if (block.cpu == nullptr) {
        stats_.refused += static_cast<uint32_t>(linkCount_);
        batch_.Flush(ChainInstanceFrame{}, [](const ChainLinkGroup&) {});
        return;
    }
    std::atomic<uint32_t> used{0};
    const ChainInstanceFrame frame{static_cast<ChainInstanceRecord*>(block.cpu),
                                   static_cast<uint32_t>(block.count), &used, frame_};
    batch_.Flush(frame, [&](const ChainLinkGroup& group) {
        stats_.instances += group.count;
        for (uint32_t p = 0; p < parts_.partCount; ++p) {
            if (hashes[p] != group.stateHash) continue;
            renRenderStateBlock* constants = renDrawItem::BuildRenderState(items[p], block.buffer, nullptr);
            if (constants == nullptr) return;
            constants->instanceValue =
                std::bit_cast<float>(static_cast<uint32_t>(block.first) + group.firstInstance);
            Offer(items[p], constants, block.buffer, group.count, parts_.parts[p], passes);
            return;
        }
    });
}
