// The rope-and-chain simulator: up to 200 points moved by Verlet steps of 0.004 s (gravity, an
// external acceleration, damping by direction, neighbour distance limits), points pinned to
// joints, a cheap collider (ground, four upright cylinders for creatures, four planes), sleep
// once at rest; kinematic lay-outs written by the owner before a frame's Update, and the link
// frames the chain is drawn with. Owners embed it by value and drive it from the game thread;
// all storage is fixed inside the object.
//
//   ChainSimulation chain;                       // constructed empty
//   chain.Init(20, {0.07f, 0.13f, 0.99f, 0.98f}, top, 1.0f, 0.95f);
//   chain.SetAnchor(19, GameObjectId_Of(beam), joint, Mat44_Identity());
//   chain.Update(dt);                            // once a frame
//   chain.Draw(linkModel, nullptr, sink);
#pragma once

#include "core/math/frustum.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <bit>
#include <cstdint>

class goCreature;
struct EaseCurve;

constexpr int32_t kChainMaxPoints = 200;
constexpr int32_t kChainMaxAnchors = 4;
constexpr int32_t kChainMaxCylinders = 4;
constexpr int32_t kChainMaxPlanes = 4;
constexpr int32_t kChainMaxLinks = 300;
constexpr int32_t kChainMaxSplineControls = 64;
constexpr float kChainFixedStep = 0.004f;
/// Substeps one Update may run (0.2 s of scaled time): a long hitch drops the rest.
constexpr int32_t kChainMaxSubsteps = 50;

/// The distance approximation the chain's inner loops use, from a squared length: never 0.
inline float ChainFastSqrt(float squared) {
    return std::bit_cast<float>((std::bit_cast<int32_t>(squared) >> 1) + 0x1FBD1DF5);
}

/// position - previous is the velocity; previous.w < 0 marks a point the owner placed this frame.
struct ChainPoint {
    Vec4 position;
    Vec4 previous;
};

/// A point pinned to a joint of an object (object 0 or gone: the offset alone).
struct ChainAnchor {
    Mat44 offset;
    uint64_t object;
    Vec4 lastWorldPosition;
    Vec4 velocity; // the anchor's displacement over the last frame
    int32_t pointIndex;
    int32_t joint;
    uint8_t resetVelocity;
};

struct ChainPlane {
    Vec4 point;
    Vec4 normal;
};

/// An upright cylinder standing for a creature; position is its base centre.
struct ChainCylinder {
    uint64_t object;
    Vec4 position;
    float radius;
    float radiusSquared;
    float height;
    uint8_t attract;
};

struct ChainPointCollider {
    ChainPlane planes[kChainMaxPlanes];
    ChainCylinder cylinders[kChainMaxCylinders];
    int32_t cylinderCount;
    Vec4 ground; // y: the ground height
    Vec4 attractCentre;
    float bounce;
    float pushSpeed;
    int32_t planeCount;

    /// Moves a point {position p, previous q} out of the ground, the cylinders and the planes.
    void Project(Vec4* p, Vec4* q) const;
};

/// The weapon's throw-curve data.
struct ThrowCurveShape {
    float pullSplit;
    float chordOffset;
    float pullScale;
    float wobbleScale;
};

/// A pass of the frame: its view, the kinds it accepts and its flags.
struct ChainPass {
    int32_t view;
    uint32_t kindMask;
    uint32_t flags;
};
constexpr int32_t kChainMaxPasses = 32;
/// Pass flags that never take links, and those of the link model's own call.
constexpr uint32_t kChainPassRejectFlags = 0x140008;
constexpr uint32_t kChainLinkCallFlags = 0x801;
constexpr uint32_t kChainShadowFlags = 4;

/// The passes of one draw call that take its links (at most 32) and their distinct views (by
/// view index; the first pass of a view stands for it).
struct ChainAcceptedPasses {
    const ChainPass* passes[kChainMaxPasses];
    int32_t count;
    uint64_t views;
};
/// Whether the pass takes the links: its kind mask has bit 4 on the renderer's alternate pass
/// (bit 1 otherwise), its flags none of 0x140008, and a flag of 0x801 (the link model's call;
/// none for the shadow call) or, for the shadow call or a chain with its shadow flag set, 4.
bool ChainPass_Accepts(const ChainPass& pass, bool alternatePass, bool shadowCall, bool shadowFlag);

/// Where the link frames go: a renderer, or a test that records them.
class ChainLinkSink {
public:
    virtual ~ChainLinkSink() = default;
    /// The frame's passes.
    virtual int32_t FramePasses(const ChainPass** passes) = 0;
    /// Whether the views (a set of view indices) cull a link of the model with this matrix.
    virtual bool IsCulled(const void* model, const Mat44& matrix, uint64_t views) = 0;
    /// A link to draw: its matrix, the one it was drawn with last time and its parameter; with
    /// uniform set the sink may batch the call's links, flushed by EndLinks.
    virtual void DrawLink(const void* model, bool shadow, const Mat44& matrix, const Mat44& previous,
                          float value, bool uniform, const ChainAcceptedPasses& passes) = 0;
    virtual void EndLinks(const void* model, bool shadow, bool uniform,
                          const ChainAcceptedPasses& passes) = 0;
    /// Whether photo mode is on; false by default.
    virtual bool PhotoModeActive() { return false; }
    /// Whether the renderer's alternate pass is on (kind bit 4 rather than 1).
    virtual bool AlternatePass() { return false; }
};

class ChainSimulation {
public:
    ChainSimulation() { Construct(); }

    /// Identity frame, nothing laid out, collider defaults, flip flags 0xFF, enabled.
    void Construct();
    /// params: {minLinkLength, maxLinkLength, dampingBaseUp, dampingBaseDown}. More than 200
    /// points keeps 200 (logged); a negative count is 0.
    void Init(int32_t count, const float params[4], Vec4 startPosition, float bounce, float stiffness);

    /// Updates the anchor pinning the point or appends one; false (logged) for a fifth anchor or
    /// a point outside the chain.
    bool SetAnchor(int32_t pointIndex, uint64_t object, int32_t joint, const Mat44& offset);
    void RemoveAnchor(int32_t pointIndex);
    void ResetAnchorVelocities();
    /// A cylinder around the creature; false (logged) for a fifth.
    bool AddCylinder(goCreature* creature, uint64_t object, float radiusScale, bool attract);
    /// The cylinder as given (the owner measured the creature); false (logged) for a fifth.
    bool AddCylinder(const ChainCylinder& cylinder);
    void ClearCylinders() { collider.cylinderCount = 0; }
    /// Returns the plane count; a fifth plane is refused (logged) and the count stays 4.
    int32_t AddPlane(Vec4 point, Vec4 normal);
    void ClearPlanes();
    /// Stowed points take the first active point's (or the lead end's) place; both clamped.
    void SetRanges(int32_t newLeadEnd, int32_t newActiveStart);
    void SetDamping(float up, float down) {
        dampingBaseUp = up;
        dampingBaseDown = down;
    }
    void SetExternalAcceleration(Vec4 direction, float scale) {
        externalAccelerationDirection = direction;
        externalAccelerationScale = scale;
    }
    /// Returns the index, clamped to the chain.
    int32_t SetGrab(bool active, Vec4 target, int32_t index);
    void SetLinkParams(const float params[4], const EaseCurve* curve);
    void SetPointPosition(int32_t index, Vec4 position, bool alsoPrevious);
    /// (0, 0, 0, 1) outside the chain.
    Vec4 GetPointPosition(int32_t index) const;
    /// A teleport that keeps velocities.
    void Translate(Vec4 offset);
    /// Walks from `from` toward `to` (excluded) giving each point the velocity, scaled by
    /// falloff per point; wakes the chain. Indices are clamped to the chain.
    void ApplyVelocity(Vec4 velocity, int32_t from, int32_t to, float falloff);
    void Update(float dt);
    /// Out of sleep, the rest timer back to 0.
    void Wake() {
        asleep = 0;
        restTimer = 0.0f;
    }

    float GetChainLength() const;
    void GetQuarterPoints(Vec4 out[5]) const;
    bool IsAtRest() const;
    bool IsPointAtRest(int32_t point) const;
    bool IsDisplacedByCollider(int32_t point) const;
    static float GetFixedStep() { return kChainFixedStep; }

    // Kinematic lay-outs, written before the frame's Update.
    /// Points [firstPoint, pointCount) on a curve from start to end; false when fewer than four
    /// points would be laid.
    bool LayThrowCurve(float dt, int32_t firstPoint, Vec4 start, Vec4 end, Vec4 pull,
                       const ThrowCurveShape& shape, Vec4* outEndTangent);
    void LayAlongSpline(const Vec4 polyline[11], const float segmentLengths[10], const float weights[11],
                        float spacing, bool fullWeight);
    /// Segment `index` (0..9) of an eleven-point polyline; returns its length.
    static float BuildPolylineSegment(const Vec4 polyline[11], int32_t index, Vec4 outControlPoints[4]);
    /// Pulls a nearly taut chain onto its line; true once taut.
    bool Straighten(float dt);
    void BlendTowardLine(float weight);
    float LayWobble(float dt, int32_t from, int32_t to, Vec4 start, Vec4 end, Vec4 axis, float amplitude);
    int32_t GetThrowCurveControlPoints(Vec4* out, int32_t max) const;
    int32_t GetSplineControlPoints(Vec4* out, int32_t max) const;

    // Drawing.
    /// Resamples the chain into render points and hands its links to the sink, once with the
    /// link model and, when given, once with the shadow model.
    void Draw(const void* linkModel, const void* shadowModel, ChainLinkSink* sink);
    /// The frame of the link ending at the point (point 0: the link from 0 to 1).
    Mat44 GetLinkFrame(int32_t pointIndex);
    Mat44 BuildLinkFrame(Vec4 start, Vec4 end, int32_t linkIndex);
    void ResetLinkFlips();
    /// Whether no view accepts a link of the model (bounding sphere centre and radius in the
    /// model's space) placed by the matrix: true without views; a view without planes accepts.
    static bool IsCulled(const Mat44& matrix, Vec4 centre, float radius, const Frustum* views,
                         int32_t viewCount);
    /// False when an anchor's model hides the chain in photo mode.
    bool IsShownInPhotoMode() const;

    Mat44 referenceFrame;
    Mat44 linkMatrices[kChainMaxLinks];
    ChainAnchor anchors[kChainMaxAnchors];
    ChainPoint points[kChainMaxPoints];
    Vec4 renderPoints[kChainMaxLinks];
    Vec4 splineControlPoints[kChainMaxSplineControls];
    uint8_t linkFlipFlags[kChainMaxLinks];
    Vec4 throwCurve[4];
    ChainPointCollider collider;
    float minLinkLength, maxLinkLength;
    float dampingBaseUp, dampingBaseDown;
    float linkParam, linkParamAlt, linkParamBand, linkParamThreshold;
    const EaseCurve* linkParamCurve;
    Vec4 grabTarget;
    int32_t grabIndex;
    uint8_t grabActive;
    float wobblePhase[3];
    Vec4 externalAccelerationDirection;
    float externalAccelerationScale;
    Vec4 throwBumpOffset;
    float stiffness;
    float timeAccumulator;
    float floorHeight;
    float gravityScale;
    float restTimer;
    int32_t pointCount, anchorCount;
    int32_t leadEnd, activeStart, activeEnd;
    int32_t throwCurveCount, renderPointCount, splineControlCount;
    uint8_t throwCurveLaid, enabled, straightenEnabled, useLinkParamPair, asleep, paused, maySleep,
        forceAlternateReference, shadowFlag, collisionEnabled, hidden;

private:
    void SatisfyConstraints(float fraction);
    void SolveLink(int32_t point);
    void IntegratePoint(ChainPoint* point, float maxStep, float gravity, float h2, float dUp, float dDown);
    void PinAnchors();
    void DrawLinks(int32_t first, int32_t last, const void* model, bool shadow, ChainLinkSink* sink);
};
