/*
 * Simulates wind in a grid of volumes and drives leaf batches, doing its work for view 0.
 * BeginFrame picks the grid, lists the leaf batches and packs motors and regions into tables in
 * frame memory. Execute then runs the simulation stages, fills a CPU velocity copy when the
 * field's own grid is in use, and dispatches the leaves last. The simulation table's byte offsets
 * are shared by the function that builds it and the CPU fill that reads it back. Null table
 * pointers and a zero batch count tell the later steps to skip their work.
 */
#include "render/passes/ren_pass_wind.h"

#include "core/memory/frame_allocator.h"
#include "core/reflection/half_float.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/scene/ren_wind_buffers.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "render/ren/scene/ren_wind_entries.h"
#include "render/ren/views/ren_view.h"
#include "render/ren/wind/wind_field.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Borrowed and optional: while it is null, BeginFrame falls back to the grid it copies from the
// wind field.
renWindGrid* g_windGrid = nullptr;
// A plain tally that orders no other data, so relaxed access is enough.
std::atomic<uint64_t> g_simulatedFrames{0};
renWindSettings g_windSettings;

void WindFloat(uint8_t* b, uint32_t at, float v) {
    std::memcpy(b + at, &v, 4);
}
void WindInt(uint8_t* b, uint32_t at, int32_t v) {
    std::memcpy(b + at, &v, 4);
}
void WindHandle(uint8_t* b, uint32_t at, const void* h) {
    std::memcpy(b + at, &h, sizeof h);
}
void WindVec3(uint8_t* b, uint32_t at, const float v[3]) {
    std::memcpy(b + at, v, 12);
}

// n / e per axis summed; an axis of no extent adds nothing instead of dividing by zero.
float CellsPerUnit(const renWindGrid& grid) {
    // Cells 32, 16, 32 over extents 64, 32, 64 give 0.5 + 0.5 + 0.5 = 1.5. Callers divide this sum
    // further, so it is three times the mean, not the mean itself.
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a)
        if (grid.extents[a] != 0.0f) sum += static_cast<float>(grid.cells[a]) / grid.extents[a];
    return sum;
}

bool SourceShown(const renWindSource& s) {
    // A negative slot skips the flag tests. Otherwise bit 0x800 hides the source, and bits 0x40,
    // 0x02 and 0x01 must all be set: a state of 0x47 passes, 0x03 does not.
    if (s.slot < 0) return true;
    if ((s.objectFlags & 0x800u) != 0) return false;
    return (s.slotState & 0x43u) == 0x43u;
}

const void* Srv(const DxTexture* t) {
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
const void* Uav(const DxTexture* t) {
    return t != nullptr ? static_cast<const void*>(t->uav) : nullptr;
}
const void* BufferSrv(const DxBuffer* b) {
    // The views are read from the buffer this lookup returns, not from the one passed in, so the
    // lookup's result is what gets tested for null.
    const DxBuffer* o = DxGfxContext_BufferObjects(b);
    return o != nullptr ? static_cast<const void*>(o->srv) : nullptr;
}
const void* BufferUav(const DxBuffer* b) {
    const DxBuffer* o = DxGfxContext_BufferObjects(b);
    return o != nullptr ? static_cast<const void*>(o->uav) : nullptr;
}

} // namespace

void renWind_SetGrid(renWindGrid* grid) {
    g_windGrid = grid;
}

uint64_t renWind_SimulatedFrames() {
    return g_simulatedFrames.load(std::memory_order_relaxed);
}

renWindSettings& renWindSettingsRef() {
    return g_windSettings;
}

Vec4 renSampleWind(Vec4 position) {
    return WindField_Sample(position);
}

renWindSource renWind_SourceFromMotor(const tb::WindMotorState& m) {
    renWindSource s;
    s.type = m.type;
    s.radius = m.radius;
    s.strength = m.strength;
    s.world = m.world;
    // Shape 1 becomes a region, with the motor's height as its length and radiusOther as its
    // falloff. Other shapes leave the region members at their defaults.
    if (m.shape == 1) {
        s.region = true;
        s.regionFlag = m.projected;
        s.length = m.height;
        s.falloff = m.radiusOther;
    }
    s.hasPrevious = m.hasPrevious;
    // Row 3 of a world matrix is its translation, so this is the earlier position from which a
    // type 3 motor's move is measured.
    const Vec4 previous = Mat44_Row(m.previousWorld, 3);
    for (int a = 0; a < 3; ++a) s.previous[a] = Vec4_GetLane(previous, a);
    return s;
}

void renWind_GridFromField(const WindField& field, renWindGrid* out) {
    for (int a = 0; a < 3; ++a) {
        out->cells[a] = field.slices[a];
        out->extents[a] = field.size[a];
        out->origin[a] = Vec4_GetLane(Mat44_Row(field.worldFromGrid, 3), a);
        out->shift[a] = field.scrollDelta[a];
    }
    out->cellToWorld = field.worldFromGrid;
    // The pass swaps within each pair as it goes; a pair it already holds keeps its order.
    for (int p = 0; p < 3; ++p) {
        const DxTexture* a = field.SimulationVolume(2 * p);
        const DxTexture* b = field.SimulationVolume(2 * p + 1);
        // The field may list a pair as a, b while the last simulation left it as b, a. Taking the
        // field's order again would make the next stage read the older volume, so the pair is
        // reset only when its textures are different ones.
        const bool held =
            (out->current[p] == a && out->next[p] == b) || (out->current[p] == b && out->next[p] == a);
        if (!held) {
            out->current[p] = a;
            out->next[p] = b;
        }
    }
    const DxTexture* velocity = field.VelocityVolume();
    out->windTexture = velocity != nullptr ? static_cast<const void*>(velocity->srv) : nullptr;
}

namespace {

Vec4 Load3(const uint8_t* at) {
    float v[3];
    std::memcpy(v, at, 12);
    return Vec4_Set(v[0], v[1], v[2], 0.0f);
}
float LoadFloat(const uint8_t* at) {
    float v;
    std::memcpy(&v, at, 4);
    return v;
}

} // namespace

// Computes the velocity of each cell on the CPU as ambient wind plus the push of the motors in a
// table made by renWind_BuildSimulationTable. A null table leaves the counts at zero, so the cells
// get the ambient wind alone. Each cell is overwritten, so anything to be added must come
// afterwards.
void renWind_FillVelocity(uint8_t* cells, int64_t rowPitch, int64_t slicePitch, const int32_t slices[3],
                          const Mat44& worldFromGrid, const uint8_t* table, float dt,
                          const float ambient[3]) {
    if (cells == nullptr) return;
    int32_t counts[4] = {};
    // Indexed by motor type, and equal to the offsets the table builder writes: types 1 and 2
    // change places in both lists.
    static constexpr uint32_t kCountAt[4] = {96, 104, 100, 108};
    static constexpr uint32_t kArrayAt[4] = {128, 2176, 1152, 3200};
    for (int k = 0; k < 4 && table != nullptr; ++k) {
        std::memcpy(&counts[k], table + kCountAt[k], 4);
        counts[k] = std::clamp(counts[k], 0, kRenWindMotorsPerType);
    }
    // The table holds strengths already multiplied by dt, and this undoes it. Strength 6 at dt
    // 0.02 is stored as 0.12; at half the radius the weight is (1 - 0.25) * 50 = 37.5, which gives
    // 4.5, or 6 * 0.75. A dt of zero silences the motors.
    const float perSecond = dt > 0.0f ? 1.0f / dt : 0.0f;
    for (int32_t y = 0; y < slices[1]; ++y)
        for (int32_t z = 0; z < slices[2]; ++z)
            for (int32_t x = 0; x < slices[0]; ++x) {
                const Vec4 p = Mat44_Transform(
                    Vec4_Set(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 1.0f),
                    worldFromGrid);
                Vec4 v = Vec4_Set(ambient[0], ambient[1], ambient[2], 0.0f);
                // Each motor pushes with a weight falling from 1 at its centre to 0 at its radius.
                for (int k = 0; k < 3; ++k) {
                    const uint8_t* e = table != nullptr ? table + kArrayAt[k] : nullptr;
                    for (int32_t m = 0; m < counts[k]; ++m, e += 32) {
                        const Vec4 to = Vec4_Sub(p, Load3(e));
                        const float r2 = LoadFloat(e + 12), d2 = Vec4_GetX(Vec4_Dot3(to, to));
                        // Written as negated comparisons so that a NaN distance or radius also
                        // skips the motor. A cell exactly on the radius is skipped too.
                        if (!(r2 > 0.0f) || !(d2 < r2)) continue;
                        const float w = (1.0f - d2 / r2) * perSecond;
                        if (k == 0) {
                            v = Vec4_Add(v, Vec4_Scale(Load3(e + 16), w));
                        } else if (k == 2) {
                            const float d = std::sqrt(d2);
                            // Pushes straight away from the centre; dividing by d makes the offset
                            // a unit vector. At the centre itself there is no direction, so
                            // nothing is added.
                            if (d > 0.0f) v = Vec4_Add(v, Vec4_Scale(to, LoadFloat(e + 16) * w / d));
                        } else {
                            // The cross product swirls the air around the motor's axis. The offset
                            // is not normalised, so the push is zero on the axis, grows outwards
                            // and fades again towards the radius.
                            v = Vec4_Add(v,
                                         Vec4_Scale(Vec4_Cross3(Load3(e + 16), to), LoadFloat(e + 28) * w));
                        }
                    }
                }
                uint16_t h[4];
                for (int a = 0; a < 3; ++a) h[a] = HalfFromFloatSaturating(Vec4_GetLane(v, a));
                h[3] = 0;
                // Cells are four half floats, 8 bytes, with z stepping rows and y stepping slices.
                // renWind_AddVelocity walks the same layout, so the two must change together.
                std::memcpy(cells + x * 8 + z * rowPitch + y * slicePitch, h, sizeof h);
            }
}

// Adds one region's turbulence to a packed array of three floats per cell. The two matrices should
// be inverses of each other: one finds the cells the box covers, the other takes each cell back to
// world space for sampling.
void renWind_AddRegionTurbulence(float* out, const int32_t slices[3], const Mat44& gridFromWorld,
                                 const Mat44& worldFromGrid, const tb::WindRegionClient& region) {
    if (out == nullptr || region.tables[0] == nullptr || region.tables[1] == nullptr) return;
    // The box's corners in grid cells bound the cells to look at.
    const Mat44 worldFromRegion = Mat44_Inverse(region.regionFromWorld);
    // Starting from inverted infinities lets the first corner set both bounds. NaN corners fail
    // the comparisons and leave the infinities in place, which the finite test below then rejects.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int corner = 0; corner < 8; ++corner) {
        float local[3];
        // Each bit of the corner number picks a side on one axis: corner 5 is binary 101, so +x,
        // -y, +z.
        for (int a = 0; a < 3; ++a) local[a] = ((corner >> a) & 1 ? 0.5f : -0.5f) * region.size[a];
        const Vec4 world = Mat44_Transform(Vec4_Set(local[0], local[1], local[2], 1.0f), worldFromRegion);
        const Vec4 g = Mat44_Transform(world, gridFromWorld);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], Vec4_GetLane(g, a));
            hi[a] = std::max(hi[a], Vec4_GetLane(g, a));
        }
    }
    int32_t from[3], to[3];
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(lo[a]) || !std::isfinite(hi[a])) return;
        // Rounds outwards, then clips to the grid: a high bound of 4.3 includes cell 5. A box
        // wholly outside ends with from above to, for example 0 and -2, and adds nothing.
        from[a] = std::max(WindField_FloorClamped(lo[a]), 0);
        to[a] = std::min(WindField_FloorClamped(hi[a]) + 1, slices[a] - 1);
        if (from[a] > to[a]) return;
    }
    for (int32_t y = from[1]; y <= to[1]; ++y)
        for (int32_t z = from[2]; z <= to[2]; ++z)
            for (int32_t x = from[0]; x <= to[0]; ++x) {
                const Vec4 p = Mat44_Transform(
                    Vec4_Set(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 1.0f),
                    worldFromGrid);
                const Vec4 t = region.Turbulence(p);
                // The order is x, then z, then y, as renWind_AddVelocity expects. With slices 32,
                // 16, 32, cell (1, 2, 3) starts at 3 * (1 + 32 * (3 + 32 * 2)) = 6435. The 64-bit
                // casts keep large grids from overflowing.
                float* cell = out + 3 * (x + static_cast<int64_t>(slices[0]) *
                                                 (z + static_cast<int64_t>(slices[2]) * y));
                // Accumulates, so overlapping regions sum up; the array must be zeroed before the
                // first region.
                for (int a = 0; a < 3; ++a) cell[a] += Vec4_GetLane(t, a);
            }
}

void renWind_AddVelocity(uint8_t* cells, int64_t rowPitch, int64_t slicePitch, const int32_t slices[3],
                         const float* add) {
    if (cells == nullptr || add == nullptr) return;
    for (int32_t y = 0; y < slices[1]; ++y)
        for (int32_t z = 0; z < slices[2]; ++z)
            for (int32_t x = 0; x < slices[0]; ++x, add += 3) {
                // Cells without turbulence keep their exact stored bits. The skip is still in step
                // with the array, since the loop header advances add on every cell.
                if (add[0] == 0.0f && add[1] == 0.0f && add[2] == 0.0f) continue;
                uint8_t* at = cells + x * 8 + z * rowPitch + y * slicePitch;
                uint16_t h[4];
                std::memcpy(h, at, sizeof h);
                for (int a = 0; a < 3; ++a) h[a] = HalfFromFloatSaturating(HalfToFloat(h[a]) + add[a]);
                std::memcpy(at, h, sizeof h);
            }
}

float renWind_LeavesStep(const renWindSettings& s, bool alternateScene) {
    // The conditional applies to the whole test: with the override set, time runs only in the
    // alternate scene and only while not paused. Without it, the scene plays no part.
    if (s.overrideFlag) return !s.paused && alternateScene ? s.dt : 0.0f;
    return s.paused ? 0.0f : s.dt;
}

// Writes the whole table afresh: grid header, motor arrays by type, region arrays by flag, and the
// counts at the end. The buffer must hold kRenWindSimulationBytes, and sources may be null when
// count is 0. Sources beyond an array's limit are dropped, so earlier ones in the list win.
void renWind_BuildSimulationTable(uint8_t* t, const renWindGrid& grid, float dt, const renWindSource* sources,
                                  int32_t count) {
    std::memset(t, 0, kRenWindSimulationBytes);
    // Stores the highest valid cell index per axis, not the number of cells.
    for (int a = 0; a < 3; ++a) WindInt(t, 4 * a, grid.cells[a] - 1);
    const Mat44 transposed = Mat44_Transpose(grid.cellToWorld);
    std::memcpy(t + 16, &transposed, 64);
    for (int a = 0; a < 3; ++a) WindInt(t, 80 + 4 * a, grid.shift[a]);
    // A sixth of the sum is half the mean cells per unit: a sum of 1.5 at dt 0.02 gives 0.005.
    WindFloat(t, 120, CellsPerUnit(grid) / 6.0f * dt);
    // Table order of the counts at 96: types 0, 2, 1, 3.
    static constexpr uint32_t kCountAt[4] = {96, 104, 100, 108};
    // The arrays sit back to back. From 128 to 3200 each type has 1024 bytes, room for 32 entries
    // of 32 bytes; type 3 has the 1536 bytes up to 4736, room for 32 entries of 48. A motor limit
    // above 32 would make them overlap unless all offsets move, including those in
    // renWind_FillVelocity.
    static constexpr uint32_t kArrayAt[4] = {128, 2176, 1152, 3200};
    int32_t motors[4] = {}, regions[2] = {};
    for (int32_t i = 0; i < count; ++i) {
        const renWindSource& s = sources[i];
        if (!SourceShown(s)) continue;
        const Vec4 yAxis = Mat44_Row(s.world, 1), position = Mat44_Row(s.world, 3);
        float y[3], p[3];
        std::memcpy(y, &yAxis, 12);
        std::memcpy(p, &position, 12);
        const float r2 = s.radius * s.radius;
        if (s.region) {
            const int32_t f = s.regionFlag ? 1 : 0;
            // Each flag has its own array and limit. The first has 1024 bytes, from 4736 to 5760,
            // which is room for 16 entries of 64 bytes.
            if (regions[f] >= kRenWindRegionsPerFlag) continue;
            uint8_t* e = t + (f != 0 ? 5760 : 4736) + 64 * regions[f]++;
            float start[3], end[3];
            for (int a = 0; a < 3; ++a) {
                // The region is a segment centred on the source along its y axis: centre height
                // 10, length 4 and an upright unit axis run from 8 to 12.
                start[a] = p[a] - y[a] * s.length * 0.5f;
                end[a] = p[a] + y[a] * s.length * 0.5f;
            }
            WindVec3(e, 0, start);
            WindFloat(e, 12, s.radius);
            WindVec3(e, 16, end);
            WindFloat(e, 28, s.radius + s.falloff);
            WindVec3(e, 32, y);
            WindFloat(e, 44, s.length != 0.0f ? 1.0f / s.length : 0.0f);
            WindFloat(e, 48, s.strength * dt);
            // Types 1 and 2 trade numbers here as well, matching the order of the motor counts;
            // other types become 0.
            WindInt(e, 52, s.type == 1 ? 2 : s.type == 2 ? 1 : 0);
            continue;
        }
        if (s.type > 3) continue;
        // A type 3 motor is described by its move since the last position, so without one it has
        // no entry. This must come before the slot is claimed below, or an empty entry would be
        // counted.
        if (s.type == 3 && !s.hasPrevious) continue;
        const int32_t k = s.type;
        if (motors[k] >= kRenWindMotorsPerType) continue;
        uint8_t* e = t + kArrayAt[k] + (k == 3 ? 48 : 32) * motors[k]++;
        switch (k) {
        case 0: {
            WindVec3(e, 0, p);
            WindFloat(e, 12, r2);
            const float force[3] = {y[0] * s.strength * dt, y[1] * s.strength * dt, y[2] * s.strength * dt};
            WindVec3(e, 16, force);
            break;
        }
        case 2:
            WindVec3(e, 0, p);
            WindFloat(e, 12, r2);
            WindFloat(e, 16, s.strength * dt);
            break;
        case 1:
            WindVec3(e, 0, p);
            WindFloat(e, 12, r2);
            WindVec3(e, 16, y);
            WindFloat(e, 28, s.strength * dt);
            break;
        default: {
            float move[3], length = 0.0f;
            for (int a = 0; a < 3; ++a) {
                move[a] = p[a] - s.previous[a];
                length += move[a] * move[a];
            }
            length = std::sqrt(length);
            // A motor that has not moved gets a zero direction instead of a division by zero. A
            // move of (3, 0, 4) has length 5 and direction (0.6, 0, 0.8).
            const float unit[3] = {length > 0.0f ? move[0] / length : 0.0f,
                                   length > 0.0f ? move[1] / length : 0.0f,
                                   length > 0.0f ? move[2] / length : 0.0f};
            WindVec3(e, 0, s.previous);
            WindFloat(e, 12, length);
            WindVec3(e, 16, unit);
            WindFloat(e, 28, r2);
            // Scales by the distance moved where the other types scale by dt: length 5 at strength
            // 2 stores 10.
            WindFloat(e, 32, dt > 0.0f ? length * s.strength : 0.0f);
            break;
        }
        }
    }
    // Written after the loop because only then are the accepted sources known; skipped and dropped
    // ones are not counted.
    for (int k = 0; k < 4; ++k) WindInt(t, kCountAt[k], motors[k]);
    WindInt(t, 112, regions[0]);
    WindInt(t, 116, regions[1]);
}

PassWind::PassWind() = default;

void PassWind::SetContexts(tb::WindContext* const* contexts, int32_t count) {
    contexts_ = contexts;
    // With a null list the count is -1 and BeginFrame asks WindServer_Contexts instead. The array
    // is not copied, so it must stay valid for as long as it is set.
    contextCount_ = contexts != nullptr ? count : -1;
}

void PassWind::LoadShaders() {
    char file[64];
    for (int32_t i = 0; i < kRenWindStages; ++i) {
        std::snprintf(file, sizeof file, "windsimulator_step%d.hlsl", i);
        stages[i] = renLookupSystemShader(file, 0, 0);
    }
    for (int32_t v = 0; v < 2; ++v)
        leaves[v] = renFindShader("windleaves.hlsl", 0, kRenWindLeavesVariants[v]);
}

// Sets up everything the frame's later steps read. Other views only refresh the grid pointer and
// return, which leaves the tables and batches made for view 0 as they are.
void PassWind::BeginFrame(const renFrameView& view) {
    grid = g_windGrid;
    if (view.value != 0) return;
    if (WindField* field = WindField_Get()) {
        const renView* main = renGetFixedView(0);
        // The camera is handed over only once the main view is set up; until then the field gets
        // null.
        field->BeginFrame(main != nullptr && main->setUp == 1 ? &main->camera : nullptr, false, false);
        renWind_GridFromField(*field, &fieldGrid_);
        if (grid == nullptr) grid = &fieldGrid_;
    }
    // Cleared before any of the returns below, so a failed allocation or a zero dt cannot leave
    // pointers to an earlier frame's memory.
    leavesTable = nullptr;
    simulationTable = nullptr;
    turbulence = nullptr;
    batchCount = 0;
    const renPassSettings& pass = renPassSettingsRef();
    tb::WindContext* found[64];
    tb::WindContext* const* list = contexts_;
    int32_t count = contextCount_;
    if (list == nullptr) {
        count = WindServer_Contexts(found, 64);
        list = found;
    }
    // The batch limit applies to leaves alone: contexts beyond it still feed their motors and
    // regions into the simulation table below.
    for (int32_t i = 0; i < count && batchCount < kRenWindLeafBatches; ++i) {
        tb::WindContext* c = list[i];
        // Only contexts with entries set up animate leaves.
        if (c == nullptr || c->leaves.First() + c->leaves.Second() <= 0) continue;
        // The alternate scene keeps only contexts whose package name begins with R_. A null name
        // is compared as an empty string and is left out.
        if (pass.alternateScene &&
            std::strncmp(c->packageName != nullptr ? c->packageName : "", "R_", 2) != 0)
            continue;
        WindContext_BindLeavesBuffers(c);
        batches[batchCount++] = {c, c->leaves.FillCount(false) + c->leaves.FillCount(true)};
    }
    // Execute adds turbulence only when the field's own grid is in use, so gathering it for
    // another grid would be wasted.
    if (g_windSettings.dt > 0.0f && grid == &fieldGrid_) GatherTurbulence(list, count);
    AtomicFrameAllocator* frame = renPassFrameMemory();
    if (frame == nullptr) return;
    const renWindSettings& s = g_windSettings;
    leavesTable = static_cast<uint8_t*>(frame->Allocate(kRenWindLeavesBytes, 128));
    if (leavesTable != nullptr) {
        uint8_t* t = leavesTable;
        std::memset(t, 0, kRenWindLeavesBytes);
        for (int a = 0; grid != nullptr && a < 3; ++a) {
            const float e = grid->extents[a];
            // Scale and offset that take a world position to 0..1 across the grid. With origin 100
            // and extent 64, position 132 gives 132 / 64 - 100 / 64 = 0.5. An axis of no extent
            // gets zeros.
            WindFloat(t, 4 * a, e != 0.0f ? 1.0f / e : 0.0f);
            WindFloat(t, 16 + 4 * a, e != 0.0f ? -grid->origin[a] / e : 0.0f);
        }
        WindFloat(t, 12, renWind_LeavesStep(s, pass.alternateScene));
        float global[4] = {s.globalVector[0], s.globalVector[1], s.globalVector[2], 0.0f};
        std::memcpy(t + 32, global, 16);
        std::memcpy(t + 48, s.leavesParameters, 16);
        // Has to follow the 16-byte copy at 48, since it replaces the fourth float of that copy.
        WindFloat(t, 60, s.leavesExtra);
        WindFloat(t, 124, 0.1f);
        float wind[3], length = 0.0f;
        for (int a = 0; a < 3; ++a) {
            wind[a] = HalfToFloat(s.ambientHalf[a]) * s.ambientScale;
            length += wind[a] * wind[a];
        }
        length = std::sqrt(length);
        // Direction and speed are stored apart. With no ambient wind both stay zero from the
        // memset, which avoids dividing by zero.
        if (length > 0.0f) {
            const float direction[3] = {wind[0] / length, wind[1] / length, wind[2] / length};
            WindVec3(t, 128, direction);
            WindFloat(t, 140, length);
        }
        WindVec3(t, 144, s.leavesMore);
        WindFloat(t, 156, s.ambientExtra);
        WindHandle(t, 160, grid != nullptr ? grid->windTexture : nullptr);
        WindHandle(t, 168, s.globalTexture);
        WindHandle(t, 176, s.samplers[0]);
        WindHandle(t, 184, s.samplers[1]);
    }
    if (s.dt > 0.0f && grid != nullptr) {
        simulationTable = static_cast<uint8_t*>(frame->Allocate(kRenWindSimulationBytes, 128));
        if (simulationTable == nullptr) return;
        // Every context's motors and regions, in context order, into one table.
        std::memset(simulationTable, 0, kRenWindSimulationBytes);
        int32_t total = 0;
        for (int32_t i = 0; i < count; ++i)
            if (list[i] != nullptr)
                total += list[i]->sourceCount + static_cast<int32_t>(list[i]->motorStates.size());
        // A table with no sources is still built, because Simulate runs whenever the pointer is
        // set: the wind keeps evolving after the last motor is gone.
        if (total == 0) {
            renWind_BuildSimulationTable(simulationTable, *grid, s.dt, nullptr, 0);
            return;
        }
        std::vector<renWindSource> all;
        all.reserve(static_cast<size_t>(total));
        for (int32_t i = 0; i < count; ++i) {
            if (list[i] == nullptr) continue;
            // Motor states go ahead of the context's other sources. This order decides which are
            // dropped once a type's array is full.
            for (const tb::WindMotorState& m : list[i]->motorStates)
                all.push_back(renWind_SourceFromMotor(m));
            if (list[i]->sources != nullptr)
                all.insert(all.end(), list[i]->sources, list[i]->sources + list[i]->sourceCount);
        }
        renWind_BuildSimulationTable(simulationTable, *grid, s.dt, all.data(),
                                     static_cast<int32_t>(all.size()));
    }
}

// Sums the turbulence of all usable regions into one of two buffers and publishes it through the
// turbulence pointer, which stays null when there are none.
void PassWind::GatherTurbulence(tb::WindContext* const* list, int32_t count) {
    const WindField* field = WindField_Get();
    if (field == nullptr) return;
    std::vector<float>& out = turbulence_[turbulenceIndex_];
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        if (list[i] == nullptr) continue;
        // Regions sit among the context's active clients; they live on this thread.
        svrContainer_ForEach(list[i]->active, [&](svrClientList* client) {
            if (client->Kind() != 2) return;
            const auto* region = static_cast<const tb::WindRegionClient*>(static_cast<goClient*>(client));
            if (region->tables[0] == nullptr || region->tables[1] == nullptr) return;
            // The buffer is sized and zeroed only when the first usable region turns up, so frames
            // without regions skip that cost.
            if (!any) {
                const size_t cells =
                    static_cast<size_t>(field->slices[0]) * field->slices[1] * field->slices[2] * 3;
                out.assign(cells, 0.0f);
                any = true;
            }
            renWind_AddRegionTurbulence(out.data(), field->slices, field->gridFromWorld, field->worldFromGrid,
                                        *region);
        });
    }
    if (!any) return;
    turbulence = out.data();
    // Flipping only after use means the next gather fills the other buffer, and the one just
    // published stays intact until the gather after that.
    turbulenceIndex_ ^= 1;
}

void PassWind::Prepare(const renFrameView& view) {
    if (view.value != 0) return;
    // Each mark is touched only if its part of Execute has work, so these conditions need to
    // follow the ones there.
    if (simulationTable != nullptr) marks[0] = 0;
    if (batchCount > 0) marks[1] = 0;
}

void PassWind::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr || view.value != 0) return;
    if (simulationTable != nullptr && grid != nullptr) {
        // Simulation comes first so that the leaves are dispatched after this frame's wind has
        // been recorded.
        Simulate(gfx);
        // No GPU runs the stages here: their plain CPU form fills this frame's readback copy.
        if (WindField* field = WindField_Get(); field != nullptr && grid == &fieldGrid_) {
            int64_t row = 0, slice = 0;
            uint8_t* cells = field->WriteCopy(&row, &slice);
            const WindAmbient a = WindServer_Ambient();
            const float ambient[3] = {HalfToFloat(a.direction[0]) * a.strength,
                                      HalfToFloat(a.direction[1]) * a.strength,
                                      HalfToFloat(a.direction[2]) * a.strength};
            // The fill overwrites every cell and the next call adds to it, so the two cannot
            // change places. Both return at once if there is no copy to write.
            renWind_FillVelocity(cells, row, slice, field->slices, field->worldFromGrid, simulationTable,
                                 g_windSettings.dt, ambient);
            renWind_AddVelocity(cells, row, slice, field->slices, turbulence);
            field->RecordVelocity(gfx);
        }
    }
    if (batchCount > 0) Leaves(gfx);
}

void PassWind::Simulate(DxGfxContext* gfx) {
    const renSrtDesc* desc = renFindSrt("WindSimulatorSRT");
    if (desc == nullptr) return;
    // A missing stage was reported by the lookup: half a simulation would leave the volumes'
    // roles out of step, so none runs.
    for (const void* shader : stages)
        if (shader == nullptr) return;
    renWindGrid& g = *grid;
    // One group for every four cells: 32 cells give 8 groups. A count of zero or less gives no
    // groups rather than a huge unsigned number.
    const uint32_t groups[3] = {static_cast<uint32_t>(g.cells[0] > 0 ? g.cells[0] / 4 : 0),
                                static_cast<uint32_t>(g.cells[1] > 0 ? g.cells[1] / 4 : 0),
                                static_cast<uint32_t>(g.cells[2] > 0 ? g.cells[2] / 4 : 0)};
    // This is a fifth of the mean cells per unit times dt, so the five iterations of stage 1
    // together cover one full step. A sum of 1.5 at dt 0.02 gives 0.002.
    const float k = CellsPerUnit(g) / 15.0f * g_windSettings.dt;
    constexpr int32_t kNone = -1, kAllThree = 3;
    // One dispatch: the three current volumes when `reads`, pair `single` as the single input and
    // output (or none), the next volumes of all three pairs when `writes`.
    const auto dispatch = [&](bool reads, int32_t single, bool writes, float scale, bool output) {
        auto* d = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenWindDispatchBytes, 128));
        if (d == nullptr) return;
        // Handles a stage does not ask for stay null. The rest are read from the grid at the
        // moment of the call, so a swap between two dispatches changes what the second one binds.
        std::memset(d, 0, kRenWindDispatchBytes);
        WindFloat(d, 12, scale);
        for (int j = 0; j < 3; ++j) {
            if (reads) WindHandle(d, 16 + 8 * j, Srv(g.current[j]));
            if (writes) WindHandle(d, 48 + 8 * j, Uav(g.next[j]));
        }
        if (single >= 0 && single < 3) {
            WindHandle(d, 40, Srv(g.current[single]));
            WindHandle(d, 72, Uav(g.next[single]));
        }
        if (output) WindHandle(d, 80, BufferUav(g.output));
        const void* args[2] = {simulationTable, d};
        renSrtBindCompute(gfx, *desc, args, 1);
        gfx->Dispatch(groups[0], groups[1], groups[2], 1);
    };
    // Makes the volumes just written the input of what follows. Each pair swaps 8 times in a run,
    // or 9 when the grid has shifted, so its order can end up reversed; renWind_GridFromField
    // keeps that order for the next frame.
    const auto swap = [&](int32_t pair) {
        for (int j = 0; j < 3; ++j)
            if (pair == kAllThree || pair == j) std::swap(g.current[j], g.next[j]);
    };
    const auto stage = [&](int32_t i) { gfx->SetComputeShader(static_cast<const DxShader*>(stages[i]), 1); };
    // Runs only when the grid has moved by whole cells, and before the other stages, so they all
    // work on the result.
    if (g.shift[0] != 0 || g.shift[1] != 0 || g.shift[2] != 0) {
        stage(0);
        dispatch(true, kNone, true, 0.0f, false);
        swap(kAllThree);
    }
    stage(1);
    // Fifteen dispatches, each on a single pair that is swapped straight away, so every iteration
    // reads what the one before it wrote.
    for (int iteration = 0; iteration < 5; ++iteration)
        for (int32_t j = 0; j < 3; ++j) {
            dispatch(false, j, false, k, false);
            swap(j);
        }
    stage(2);
    dispatch(true, kNone, true, 0.0f, false);
    swap(kAllThree);
    // No swap follows: stage 4 binds these same next volumes as its outputs, so it meets what
    // stage 3 wrote there.
    stage(3);
    dispatch(false, kNone, true, 0.0f, false);
    for (int32_t s : {4, 6}) {
        stage(s);
        // All three dispatches read the same current volumes and each writes one next volume.
        // Swapping inside the loop would give the later ones a mix of old and new inputs.
        for (int32_t j = 0; j < 3; ++j) dispatch(true, j, false, 0.0f, false);
        swap(kAllThree);
        // Stage 5 goes between the two rounds and, like stage 3, leaves its results in the next
        // volumes that stage 6 then binds as outputs.
        if (s == 4) {
            stage(5);
            dispatch(true, kNone, true, 0.0f, false);
        }
    }
    // The only stage that binds the output buffer. It reads the volumes made current by the last
    // swap.
    stage(7);
    dispatch(true, kNone, false, 0.0f, true);
    g_simulatedFrames.fetch_add(1, std::memory_order_relaxed);
    // Must come after stage 7, which writes the buffer being copied to staging.
    if (g.output != nullptr && g.staging != nullptr) gfx->CopyBuffer(g.staging, g.output);
}

void PassWind::Leaves(DxGfxContext* gfx) {
    const renSrtDesc* desc = renFindSrt("WindLeavesSRT");
    if (desc == nullptr || leavesTable == nullptr || leaves[0] == nullptr) return;
    for (int32_t b = 0; b < batchCount; ++b) {
        tb::WindContext* c = batches[b].context;
        const DxBuffer* data = c->leavesBuffers[3];
        const int32_t records = c->leaves.First() + c->leaves.Second();
        // Only contexts whose entries have changed are uploaded. All uploads are done before the
        // first dispatch below, so each batch runs on current records.
        if (data == nullptr || records <= 0 || c->leaves.dirty.load(std::memory_order_acquire) == 0) continue;
        const uint32_t bytes = static_cast<uint32_t>(records) * sizeof(windLeavesRecord);
        if (void* to = gfx->BeginBufferUpdate(data, 2, bytes)) WindContext_UploadEntries(c, to, bytes);
    }
    gfx->SetComputeShader(static_cast<const DxShader*>(leaves[0]), 1);
    for (int32_t b = 0; b < batchCount; ++b) {
        // Every batch gets its own small table, while the leaves table is shared by them all.
        auto* t = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenWindBatchBytes, 128));
        if (t == nullptr) return;
        std::memset(t, 0, kRenWindBatchBytes);
        const tb::WindContext* c = batches[b].context;
        WindInt(t, 0, batches[b].instances);
        WindHandle(t, 16, BufferSrv(c->leavesBuffers[0]));
        WindHandle(t, 24, BufferSrv(c->leavesBuffers[1]));
        WindHandle(t, 32, BufferUav(c->leavesBuffers[2]));
        WindHandle(t, 40, BufferUav(c->leavesBuffers[3]));
        const void* args[2] = {leavesTable, t};
        renSrtBindCompute(gfx, *desc, args, 1);
        const uint32_t n = static_cast<uint32_t>(batches[b].instances > 0 ? batches[b].instances : 0);
        // Rounds up to groups of 64: 64 instances take one group, 65 take two and none take zero.
        gfx->Dispatch((n + 63) / 64, 1, 1, 1);
    }
}
