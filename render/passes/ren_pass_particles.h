// The GPU side of the particle system: emission, the decay-counter clear, five simulation groups
// with their repack and sort stages, and two 128^3 volumes cleared between the groups. The
// particle server decides what runs and with how many groups and hands that over in the pass's
// dispatch record and its frame's arrays (uploaded, cleared and read back here); the pass also owns the four
// shared 16-bit index buffers the particle draws read. `tb::PassParticlesSync` holds the following place in
// the pass list and records nothing.
//
//   pass->record.simulationGroups[0] = 12;   // the server's hand-over, before Execute
#pragma once

#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/lights/ren_light_lists.h"
#include "render/ren/views/ren_passes.h"

#include <atomic>
#include <cstdint>
#include <vector>

constexpr int32_t kRenParticleGroups = 5;
constexpr int32_t kRenParticleSortStages = 4;
constexpr int32_t kRenParticleShaders = 12;
constexpr int32_t kRenParticleVolumeSide = 128;
constexpr uint32_t kRenParticleDataBytes = 2848;

/// The shared index buffers, in the order the particle draws name them.
enum eRenParticleIndices : int32_t {
    kRenParticleQuads = 0,
    kRenParticleRibbon2 = 1,
    kRenParticleRibbon4 = 2,
    kRenParticleBoxes = 3,
    kRenParticleIndexKinds = 4,
};
/// The 16-bit indices of one shared buffer: quads 16,383 x 6, two-wide ribbons 32,766 x 6,
/// four-wide ribbons 16,382 x 18, boxes 8,191 x 36.
std::vector<uint16_t> renParticleIndices(eRenParticleIndices kind);

/// The particle server's GPU frame record: what the pass uploads, clears and reads back.
struct renParticleFrameRecord {
    const DxBuffer* scratch = nullptr;        // cleared to zero before each entry-2 group
    const DxBuffer* counters[2] = {};         // the two GPU counter buffers
    const DxBuffer* counterReadbacks[2] = {}; // their read-back copies
    const DxBuffer* readbacks[3][2] = {};     // the three read-back slots
    int32_t currentSlot = 0;
};

/// The particle server's hand-over for one frame; zeroed by the pass at the end of Execute.
struct renParticleDispatch {
    const renParticleFrameRecord* frame = nullptr;
    const void* data = nullptr; // 2,848 bytes of constants, then 11 views, 23 UAVs, 1 sampler
    const void* emissionInput = nullptr;
    uint32_t emissionGroups = 0; // 0: no emission this frame
    const void* simulationInputs[kRenParticleGroups] = {};
    uint32_t simulationGroups[kRenParticleGroups] = {};
    const void* sortInputs[kRenParticleGroups][kRenParticleSortStages] = {};
    uint32_t sortGroups[kRenParticleGroups][kRenParticleSortStages] = {};
};

/// The particle draws' constant blocks Prepare finishes: the light table at 992 and four
/// shadow-map handles at 13,776.
constexpr uint32_t kRenParticleLightTableAt = 992;
static_assert(kRenParticleLightTableBytes == 12240);
constexpr uint32_t kRenParticleShadowsAt = 13776;
constexpr uint32_t kRenParticleDrawBlockBytes = 13808;
constexpr int32_t kRenParticleDrawLists = 9;
constexpr int32_t kRenParticleDrawsPerList = 128;

struct renParticleDraw {
    uint8_t* block;   // kRenParticleDrawBlockBytes
    int32_t lightSet; // the light set of the draw's view's lighting environment; -1: the view has none
};
struct renParticleDrawList {
    renParticleDraw draws[kRenParticleDrawsPerList];
    int32_t count;
};
struct renParticleDrawData {
    renParticleDrawList lists[kRenParticleDrawLists];
};
namespace particle {
struct FrameData;
}
/// The particle frame the next Execute uploads and reads back (after the frame's particle jobs
/// were waited for); null: none. Execute takes it once.
void renParticles_HandOverFrame(const particle::FrameData* frame);
const particle::FrameData* renParticles_PendingFrame();

/// The server's hand-over of its draw data (release); null: nothing this frame.
void renParticles_HandOver(renParticleDrawData* data);
/// Whoever exchanges the hand-over to null first owns it: the pass's Prepare or the server's
/// own finishing step. Null when the other got there first.
renParticleDrawData* renParticles_ClaimHandOver();
/// Writes the light table and the shadow handles into every draw of `data`.
void renParticles_FinishDraws(renParticleDrawData* data);

// The light table and per-set shadow maps Prepare copies: renParticleLightingRef(), the light
// server's.
/// The particle system's decay-counter buffer (null: none yet).
void renParticles_SetDecayCounters(const DxBuffer* buffer);

namespace tb {

class PassParticles final : public Pass {
public:
    PassParticles();
    ~PassParticles() override;

    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void OnResize() override;
    void LoadShaders() override;
    const char* ClassName() const override { return "tb::PassParticles"; }

    renParticleDispatch record;
    const void* shaders[kRenParticleShaders] = {};
    DxBuffer indexBuffers[kRenParticleIndexKinds] = {};
    DxTexture volumes[2] = {};    // R32_UINT
    DxTexture floatViews[2] = {}; // the same memory as R32_FLOAT

private:
    void Group(DxGfxContext* gfx, int32_t group, int32_t entry);
    // The frame's data block, emission, simulation and sort groups into the record.
    void TakeDispatch(const particle::FrameData* frame);

    std::vector<uint16_t> indices_[kRenParticleIndexKinds];
    alignas(64) uint8_t gbuffer_[320] = {};
    bool gbufferFilled_ = false;
};

class PassParticlesSync final : public Pass {
public:
    void Execute(renPassContext&, renFrameView&, renPassSlot&) override {}
    void LoadShaders() override {}
    const char* ClassName() const override { return "tb::PassParticlesSync"; }
};

} // namespace tb

/// The shared index buffer of a kind (null before the pass exists).
const DxBuffer* renParticleIndexBuffer(eRenParticleIndices kind);
