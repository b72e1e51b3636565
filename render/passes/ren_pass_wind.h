// The wind simulation pass (id 82): once a frame it gathers the wind motors and regions of every
// wind context into one constant table, runs the eight compute stages over the wind grid, copies
// the grid's output for the CPU readback, and animates the leaves of each context with leaves
// clients in one dispatch per context. With the program's wind field the pass recentres it first
// and takes its grid; without a grid the pass runs only the leaves step.
//
//   renWindSettingsRef().dt = frameStep;        // the renderer's frame values
//   renWind_SetGrid(&grid);                     // the wind server's grid record
#pragma once

#include "core/math/mat44.h"
#include "render/ren/views/ren_passes.h"

#include <cstdint>
#include <vector>

class WindField;
struct DxBuffer;
struct DxTexture;
namespace tb {
class WindContext;
class WindRegionClient;
struct WindMotorState;
} // namespace tb

constexpr int32_t kRenWindStages = 8;
constexpr int32_t kRenWindMotorTypes = 4;
constexpr int32_t kRenWindMotorsPerType = 32;
constexpr int32_t kRenWindRegionsPerFlag = 16;
constexpr int32_t kRenWindLeafBatches = 16;
constexpr uint32_t kRenWindSimulationBytes = 6784;
constexpr uint32_t kRenWindDispatchBytes = 96;
constexpr uint32_t kRenWindLeavesBytes = 192;
constexpr uint32_t kRenWindBatchBytes = 48;
constexpr uint32_t kRenWindLeavesVariants[2] = {0x820ead78u, 0x15c3b8b5u};

/// The wind grid as the wind simulation keeps it.
struct renWindGrid {
    int32_t cells[3] = {}; // nx, ny, nz
    float extents[3] = {}; // ex, ey, ez: world size of the whole grid
    float origin[3] = {};  // the world position of its corner
    Mat44 cellToWorld = Mat44_Identity();
    int32_t shift[3] = {}; // this frame's cell shift
    const DxTexture* current[3] = {};
    const DxTexture* next[3] = {};
    const DxBuffer* output = nullptr;
    const DxBuffer* staging = nullptr; // this frame's readback record's
    const void* windTexture = nullptr;
};
/// The renderer's grid pointer (null: none yet).
void renWind_SetGrid(renWindGrid* grid);

/// A motor or a region of a wind context, as its client's data gives it.
struct renWindSource {
    uint8_t type = 0; // motors 0-4 (4 adds nothing); regions 1 and 2 give modes 2 and 1
    bool region = false;
    bool regionFlag = false;
    float radius = 0.0f;
    float strength = 0.0f;
    float length = 0.0f;  // regions
    float falloff = 0.0f; // regions
    Mat44 world = Mat44_Identity();
    bool hasPrevious = false; // type-3 motors: the previous position
    float previous[3] = {};
    int32_t slot = -1;        // the game object's slot; negative: not an object's
    uint32_t objectFlags = 0; // 0x800: hidden
    uint8_t slotState = 0;    // needs 0x01, 0x02 and 0x40
};

/// What the pass reads of the renderer each frame.
struct renWindSettings {
    float dt = 0.0f;
    bool paused = false;
    bool overrideFlag = false;
    float globalVector[4] = {};
    float leavesParameters[4] = {}; // the wind server's context-list leaves parameters
    float leavesExtra = 0.0f;       // replaces the float at 60
    float leavesMore[3] = {};
    uint16_t ambientHalf[3] = {}; // the blended ambient wind, half floats
    float ambientScale = 0.0f;
    float ambientExtra = 0.0f;
    const void* globalTexture = nullptr;
    const void* samplers[2] = {};
};
renWindSettings& renWindSettingsRef();

/// Fills the 6,784-byte simulation table; the motors of one type past 32 and the regions of one
/// flag past 16 are dropped, as are sources of hidden or not fully placed objects.
void renWind_BuildSimulationTable(uint8_t* table, const renWindGrid& grid, float dt,
                                  const renWindSource* sources, int32_t count);
/// The leaves time step: dt unless paused; under the override flag only while not paused in the
/// alternate scene.
float renWind_LeavesStep(const renWindSettings& settings, bool alternateScene);
/// Frames whose eight stages were all recorded (any thread).
uint64_t renWind_SimulatedFrames();
/// A world position to the wind field's value (the CPU sampling of the field).
Vec4 renSampleWind(Vec4 position);
/// A motor's record source: spheres by type, cylinders as the two region kinds (by `Projected`).
renWindSource renWind_SourceFromMotor(const tb::WindMotorState& motor);
/// The pass's grid record from the field's sizes, matrices and scroll delta, its simulation
/// volume pairs (kept in the order the pass left them) and its velocity volume's view.
void renWind_GridFromField(const WindField& field, renWindGrid* out);
/// The stages' plain CPU form: every cell of an RGBA16F volume (x fastest, the given pitches) set
/// to the ambient wind plus the directional, vortex and omni motors of the simulation table, each
/// weighted 1 - d^2 / r^2 inside its radius (advection and the pressure solve are left out).
void renWind_FillVelocity(uint8_t* cells, int64_t rowPitch, int64_t slicePitch, const int32_t slices[3],
                          const Mat44& worldFromGrid, const uint8_t* table, float dt, const float ambient[3]);

/// Adds a wind region's turbulence at every grid cell inside its box to `out` (three floats a
/// cell, x fastest, then z, then y); cells are placed by `worldFromGrid`. Nothing for a region
/// without tables or a box outside the grid.
void renWind_AddRegionTurbulence(float* out, const int32_t slices[3], const Mat44& gridFromWorld,
                                 const Mat44& worldFromGrid, const tb::WindRegionClient& region);
/// Adds `add` (three floats a cell, as above) to an RGBA16F volume's first three channels.
void renWind_AddVelocity(uint8_t* cells, int64_t rowPitch, int64_t slicePitch, const int32_t slices[3],
                         const float* add);

class PassWind final : public tb::Pass {
public:
    struct Batch {
        tb::WindContext* context;
        int32_t instances;
    };

    PassWind();
    void BeginFrame(const renFrameView& view) override;
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassWind"; }

    /// Tests and the frame: the contexts BeginFrame walks (null: the wind server's).
    void SetContexts(tb::WindContext* const* contexts, int32_t count);

    Batch batches[kRenWindLeafBatches] = {};
    int32_t batchCount = 0;
    renWindGrid* grid = nullptr;
    uint8_t* leavesTable = nullptr;
    uint8_t* simulationTable = nullptr;
    const void* stages[kRenWindStages] = {};
    const void* leaves[2] = {};
    int32_t marks[4] = {-1, -1, -1, -1};
    /// This frame's region turbulence over the field's grid (null: no region adds any), taken on
    /// the main thread where the regions live.
    const float* turbulence = nullptr;

private:
    void Simulate(DxGfxContext* gfx);
    void Leaves(DxGfxContext* gfx);
    void GatherTurbulence(tb::WindContext* const* list, int32_t count);

    tb::WindContext* const* contexts_ = nullptr;
    int32_t contextCount_ = -1;
    renWindGrid fieldGrid_;
    // Two frames' turbulence, so the recording of one never reads what the next frame writes.
    std::vector<float> turbulence_[2];
    int32_t turbulenceIndex_ = 0;
};
