// A chain's links drawn by the renderer: the sink the chain simulation hands its link frames
// to in the frame's custom draws. The link model's parts come once per call; each link is
// culled against the views of the passes that take it; a call whose links share one parameter
// is batched (instance records grouped by the parts' state, one block of the frame's instance
// buffer, one instanced draw per pass and group), else every link gets its own draw items,
// reserved for the whole call at once. Each link draws the level of detail its distance from the
// main view's camera chooses (scaled by that camera's field of view). Nothing is written past the
// item pool or the instance buffer: a call that does not fit is skipped and reported once a frame.
//
//   sink.BeginFrame(frame);                        // draw-view job (a sink holds 300 links)
//   renCustomDrawContext context{frame, &sink};
//   renCustomDraws_Run(&context);                  // the chains call sink.DrawLink ...
#pragma once

#include "gameobjects/chain/chain_link_batch.h"
#include "gameobjects/chain/chain_simulation.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/materials/ren_material.h"

#include <cstdint>

struct DxBuffer;

constexpr uint32_t kRenLinkMaxParts = 8;
constexpr uint32_t kRenLinkMaxLods = 4;

/// One drawable part of the link model as its items take it.
struct renLinkPart {
    renPartRecord part;
    renDrawMaterial material;
    renDrawOwner owner;
    const renPartDrawSlot* slot;
    const void* drawRecord;
    const void* materialData;
    uint64_t layers; // the render layers it draws in
    // The material's own constants (no textures), for a model no object owns: it has no material
    // instance, so materialData is null.
    renMaterialConstantBlock defaults;
};
/// One level of detail: its run of the model's parts and the distance it is drawn up to.
struct renLinkLod {
    float switchDistance;
    uint32_t firstPart, partCount;
};
/// The link model: its parts (level by level), its bounding sphere in link space and its levels
/// of detail; none listed is one level of every part.
struct renLinkModel {
    renLinkPart parts[kRenLinkMaxParts];
    uint32_t partCount;
    float sphere[4];
    renLinkLod lods[kRenLinkMaxLods];
    uint32_t lodCount;
};
/// The parts of `model` (the link object's model client); false when it has none to draw.
using renLinkModelSource = bool (*)(const void* model, renLinkModel* out);
/// The default source: a render model's first mesh node, its levels of detail in order.
bool renModel_LinkModel(const void* model, renLinkModel* out);

struct renChainLinkStats {
    uint32_t items;     // draw items made
    uint32_t packets;   // packets built
    uint32_t instances; // instance records written
    uint32_t culled;    // links culled
    uint32_t refused;   // links skipped for want of room
};

class renChainLinkSink final : public ChainLinkSink {
public:
    explicit renChainLinkSink(uint32_t frame, renLinkModelSource source = &renModel_LinkModel);
    /// A new frame: its passes, its link model lookups and its totals start again.
    void BeginFrame(uint32_t frame);

    /// One pass per draw bucket of the frame: its index as the view, kind bit 1 and the bucket's
    /// mask as its flags.
    int32_t FramePasses(const ChainPass** passes) override;
    bool IsCulled(const void* model, const Mat44& matrix, uint64_t views) override;
    void DrawLink(const void* model, bool shadow, const Mat44& matrix, const Mat44& previous, float value,
                  bool uniform, const ChainAcceptedPasses& passes) override;
    void EndLinks(const void* model, bool shadow, bool uniform, const ChainAcceptedPasses& passes) override;

    const renChainLinkStats& Stats() const { return stats_; }

private:
    struct Link {
        Mat44 matrix, previous;
        float value;
        uint32_t lod;
    };
    /// The level the main view's camera chooses for a link at the matrix; kNoLevel for none
    /// (a level without parts, as the model server draws nothing there).
    static constexpr uint32_t kNoLevel = 0xFFFFFFFFu;
    uint32_t ChooseLod(const Mat44& matrix);
    const renLinkLod& LevelOf(const Link& link) const;
    const renLinkModel* Resolve(const void* model);
    void FillItem(renDrawItem* item, const renLinkPart& part, const Link& link, bool shadow) const;
    uint32_t Offer(renDrawItem* item, renRenderStateBlock* constants, const DxBuffer* instances,
                   uint32_t instanceCount, const renLinkPart& part, const ChainAcceptedPasses& passes);
    /// The call's links one by one: one item per link and part.
    void DrawLinkItems(bool shadow, const ChainAcceptedPasses& passes);
    /// The call's links batched: one item per part, one draw per pass and group.
    void DrawInstanced(bool shadow, const ChainAcceptedPasses& passes);

    uint32_t frame_;
    renLinkModelSource source_;
    const void* model_ = nullptr;
    bool modelFound_ = false;
    renLinkModel parts_{};
    bool passesBuilt_ = false;
    bool eyeBuilt_ = false; // the main view's camera position and field-of-view scale, once a frame
    bool eyeFound_ = false;
    float eye_[4] = {};
    float lodScale_ = 1.0f;
    ChainPass passes_[kChainMaxPasses]{};
    int32_t passCount_ = 0;
    Link links_[kChainBatchCapacity];
    int32_t linkCount_ = 0;
    ChainLinkBatch batch_;
    renChainLinkStats stats_{};
};
