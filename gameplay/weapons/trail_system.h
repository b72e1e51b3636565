// The weapon trails: eight fixed trails for the whole game, each owned by (object id, key) and
// holding a ring of the last 60 samples of up to six points along a blade. Producers add one
// sample a frame; once a frame Update ages and expires the samples, smooths each line into a
// piecewise Bezier curve, measures it and tessellates the ribbons between neighbouring lines into
// quads, written into this frame's copy of the trail's vertex streams (two copies, alternating by
// frame parity), and hands one draw per trail to the renderer. Styles (a material model each) are
// chosen per trail kind. No allocation while running. Main thread.
//
//   TrailSystem::LoadStyles(entries, count, &FindModel);            // start-up
//   TrailSystem::AddSample(id, 1, tip, sample, 0.3f, 1.0f, nullptr, nullptr, style);
//   TrailSystem::Update(dt);                                         // once a frame
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

namespace trails {

constexpr int32_t kTrailCount = 8;
constexpr int32_t kTrailSamples = 60;
constexpr int32_t kTrailLines = 6;
constexpr int32_t kTrailMinLines = 2;
/// 3 × 60 − 2 control points of a line's curve.
constexpr int32_t kTrailCurvePoints = 3 * kTrailSamples - 2;
constexpr int32_t kTrailMaxVertices = 5120;
constexpr int32_t kTrailQuadCount = kTrailMaxVertices / 4;
constexpr int32_t kTrailIndexCount = kTrailQuadCount * 6;
constexpr int32_t kTrailStyleCapacity = 8;
constexpr int32_t kTrailKindCapacity = 8;
/// The sample before the head commits once it is this old (60 samples a second at most).
constexpr float kTrailCommitAge = 0.016666668f;
/// Offsets shorter than this (squared) do not move a trail.
constexpr float kTrailMoveMinSquared = 1e-4f;

/// What a producer gives each frame: the points of the lines in use.
struct TrailSample {
    Vec4 points[kTrailLines];
    int32_t lineCount;
};

/// The producer's share profile of the inner lines (a 2D Bezier through (0,0), (A,B), (C,D), (1,1)).
struct TrailEdgeProfile {
    float a, b, c, d;
};

/// What a chained weapon's trail is closed against at its head: the chain's current link points
/// (at most kTrailChainPoints are read; when there are none, its other link list's) and the side
/// vector the strips bulge out by.
constexpr int32_t kTrailChainPoints = 64;
struct TrailChain {
    const Vec4* links;
    int32_t linkCount;
    const Vec4* otherLinks;
    int32_t otherCount;
    Vec4 side;
};

struct TrailKey {
    uint64_t ownerId; // bit 0 set while taken
    int32_t key;
};

struct TrailRecord {
    uint64_t ownerId;
    int32_t head; // the live sample
    int32_t tail; // the oldest alive; head = tail: empty
    Vec4 anchor;
    Vec4 lines[kTrailLines][kTrailSamples];
    float ages[kTrailSamples];
    float lifetime;
    float lengthFraction;
    int32_t indexCount;
    int32_t vertexCount;
    int32_t stream; // the copy written last
    const TrailEdgeProfile* profile;
    const TrailChain* chain;
    int32_t styleIndex;
    int32_t lineCount;
    uint32_t renderBuilds; // times the render state was made for a style
};

/// A trail's two copies of its vertex streams.
struct TrailStreams {
    Vec4 positions[2][kTrailMaxVertices];
    float uvs[2][kTrailMaxVertices][2];
    /// Per corner the unit directions of the quad's two edges that meet there (to the next
    /// corner, to the previous one); written only for a style that uses them.
    Vec4 edges[2][2][kTrailMaxVertices];
};

/// One trail's draw for the frame.
struct TrailDraw {
    int32_t trail;
    int32_t style;
    const void* model; // the style's material model; null without one
    uint64_t ownerId;
    const Vec4* positions;
    const float (*uvs)[2];
    int32_t vertexCount;
    int32_t indexCount;
    const uint16_t* indices;
    const Vec4* edges[2]; // null unless the style uses edge directions
};

/// A style of the game data's list: its name hash and name.
struct TrailStyleEntry {
    uint64_t hash;
    const char* name;
};
/// The model of a name in the permanent package; null when absent.
using TrailModelFinder = const void* (*)(const char* modelName);

/// What the trails ask outside: whether an object (or what it hangs from) was teleported this or
/// last frame, and the renderer's take of a draw. Null answers no and draws nothing.
struct TrailHooks {
    bool (*teleported)(uint64_t ownerId);
    void (*submit)(const TrailDraw& draw);
};
void TrailSystem_InstallHooks(const TrailHooks* hooks);

class TrailSystem {
public:
    static void AddSample(uint64_t ownerId, int32_t key, Vec4 anchor, const TrailSample& sample,
                          float lifetime, float lengthFraction, const TrailEdgeProfile* profile,
                          const TrailChain* chain, int32_t styleIndex);
    /// The frame's ageing, curves and geometry; dt 0 while paused.
    static void Update(float dt);
    static void ClearTrail(uint64_t ownerId, int32_t key);
    /// Every trail of the object id.
    static void ClearObject(uint64_t ownerId);
    static void MoveTrails(uint64_t ownerId, Vec4 offset);
    /// The trail of the key, else the last free entry seen, else -1.
    static int32_t FindSlot(uint64_t ownerId, int32_t key);
    /// The style table from the list (at most 8; "MDL_<name>" looked up with the finder; a null
    /// finder: no package, the table stays empty) and the shared index buffer.
    static void LoadStyles(const TrailStyleEntry* entries, int32_t count, TrailModelFinder finder);
    static int32_t BindKindStyle(uint64_t kindHash, uint64_t styleHash);
    static int32_t FindKindStyle(uint64_t kindHash);
    /// The style of the name hash; -1.
    static int32_t FindStyle(uint64_t styleHash);
    static int32_t StyleCount();
    /// The style's model (what the finder gave); null.
    static const void* StyleModel(int32_t style);
    /// Whether the style's vertex layout takes the two edge-direction streams (the renderer says,
    /// once it knows the model's layout); off until set.
    static void SetStyleEdgeDirections(int32_t style, bool used);
    static bool StyleUsesEdgeDirections(int32_t style);

    static const TrailKey& Key(int32_t trail);
    static const TrailRecord& Record(int32_t trail);
    static const TrailStreams& Streams(int32_t trail);
    static const uint16_t* IndexBuffer();
    static bool IndexBufferBuilt();
    /// The stream copy this frame writes (Update's count & 1).
    static int32_t FrameParity();
    /// Everything back to the start (the styles and bindings too); tests and restarts.
    static void ResetAll();
};

/// The creatures' weapon trails feed the system (the producers' renderer hooks).
void TrailSystem_InstallAsRenderer();
/// The time a sample of a weapon trail stays drawn.
constexpr float kWeaponTrailLifetime = 0.3f;

} // namespace trails
