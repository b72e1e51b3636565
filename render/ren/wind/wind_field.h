// The one camera-following wind grid: its sizes, its GPU volumes (three ping-pong pairs of
// simulation volumes, the velocity volume and a ring of four read-back copies of it), the
// recentring of the grid on the camera each frame and the CPU sampling of the copy mapped this
// frame. The headless layer runs no compute stage: the wind pass writes the frame's velocities
// through WriteCopy and RecordVelocity takes them into the velocity volume, copies that into
// this frame's read-back copy and asks for it to be mapped. Without a device the read-back
// copies are CPU memory only.
//
//   WindField* field = WindField_CreateFromGlobals(WindVolumeGlobals_Find(package));
//   field->BeginFrame(&camera, reset, mode);           // the wind pass, once a frame
//   field->RecordVelocity(gfx);                        // after the stages, same frame
//   Vec4 v = WindField_Sample(Vec4_Set(x, y, z, 1));   // any thread between two BeginFrames
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace dc {
struct tWindVolumeGlobals;
}
struct DxGfxContext;
struct DxTexture;

constexpr int32_t kWindFieldRing = 4;
constexpr int32_t kWindFieldSimulationVolumes = 6;
// Six simulation volumes, the velocity volume, the four read-back copies.
constexpr int32_t kWindFieldTextures = kWindFieldSimulationVolumes + 1 + kWindFieldRing;
constexpr int32_t kWindFieldFadeCells = 10;

/// What a sample reads, published as one piece so a sample never mixes two frames.
struct WindFieldSnapshot {
    const uint8_t* cells = nullptr;
    int64_t bytes = 0; // readable bytes at `cells`
    int64_t rowPitch = 0;
    int64_t slicePitch = 0;
    Mat44 gridFromWorld = Mat44_Identity(); // the previous frame's
};

class WindField {
public:
    /// Null (logged) for a missing record, a zero slice count or a size that is not finite and
    /// positive.
    static WindField* Create(const dc::tWindVolumeGlobals* globals);
    static void Destroy(WindField* field);

    /// Advances the ring and recentres the grid; `camera` is the main view's camera-to-world
    /// matrix (null: no main view this frame, only the ring moves).
    void BeginFrame(const Mat44* camera, bool resetFlag, bool modeFlag);
    /// One cell of the mapped copy, each index clamped to its axis; zero when none is mapped,
    /// and a channel that is not finite reads 0.
    Vec4 ReadCell(int32_t x, int32_t y, int32_t z) const;
    Vec4 Sample(Vec4 position) const;

    /// The copy the simulation fills this frame (RGBA16F cells, x fastest), with its pitches:
    /// slice pitch x SlicesY bytes, however short an injected copy was.
    uint8_t* WriteCopy(int64_t* rowPitch, int64_t* slicePitch);
    /// Tests and the fuzz target: replaces copy `index`'s bytes and pitches (the pitches may pad
    /// rows and slices; too small ones are refused).
    bool InjectCopy(int32_t index, const uint8_t* bytes, int64_t byteCount, int64_t rowPitch,
                    int64_t slicePitch);

    /// The GPU volumes, all SlicesX wide, SlicesZ high and SlicesY deep; null without a device
    /// (or when one could not be made). Simulation volume 2p and 2p + 1 are pair p.
    const DxTexture* SimulationVolume(int32_t index) const;
    const DxTexture* VelocityVolume() const;
    const DxTexture* ReadbackCopy(int32_t index) const;
    /// Records the written copy's velocities into the velocity volume, the volume into read-back
    /// copy `writtenCopy` and the map of that copy; BeginFrame takes its bytes four frames later.
    /// Nothing without the GPU volumes or for a copy whose layout was injected.
    void RecordVelocity(DxGfxContext* gfx);
    /// Releases the GPU volumes before the device goes; the field carries on in CPU memory.
    void ReleaseTextures();

    int32_t slices[3] = {}; // x, y, z, rounded to 8, 4 and 8
    float size[3] = {};
    int32_t ringIndex = 0;
    int32_t writtenCopy = 0;  // filled this frame
    int32_t previousCopy = 0; // filled last frame
    int32_t centre[3] = {};
    int32_t scrollDelta[3] = {};
    int32_t resetCountdown = 0;
    Mat44 gridFromWorld = Mat44_Identity(), worldFromGrid = Mat44_Identity();
    Mat44 previousGridFromWorld = Mat44_Identity(), previousWorldFromGrid = Mat44_Identity();

private:
    struct Copy {
        std::vector<uint8_t> bytes;
        int64_t rowPitch = 0;
        int64_t slicePitch = 0;
    };
    WindField() = default;
    ~WindField();
    bool CreateTextures();
    void Map(int32_t index);
    void Publish();

    Copy copies_[kWindFieldRing];
    // An injected copy is read as injected until the simulation writes it again.
    bool injected_[kWindFieldRing] = {};
    DxTexture* textures_ = nullptr; // kWindFieldTextures, or null
    // The mapped copy's bytes, kept until the next BeginFrame; two so that a sample that loaded
    // the last snapshot still reads whole bytes.
    std::vector<uint8_t> mapped_[2];
    WindFieldSnapshot snapshots_[2];
    int32_t snapshotIndex_ = 0;
    std::atomic<const WindFieldSnapshot*> published_{nullptr};
};

/// Looks nothing up: builds the field from the record and makes it the program's field
/// (replacing and destroying an earlier one). Null when the record is refused.
WindField* WindField_CreateFromGlobals(const void* globals);
WindField* WindField_Get();
void WindField_DestroyGlobal();
/// The renderer's shutdown: the program's field lets its GPU volumes go.
void WindField_ReleaseGpu();
/// The program's field at a world position (w = 1); zero without a field.
Vec4 WindField_Sample(Vec4 position);
/// floor(v) as an integer: NaN and -inf give INT32_MIN, +inf and large values INT32_MAX.
int32_t WindField_FloorClamped(double v);
