// Effect curves: poly-lines (ordered points) and NURBS curves (cubic B-splines whose control
// points may ride on joints of the owner's skeleton), clients of the effect server made by its
// two factories. A curve flagged for it is registered by name ("PL_" / "NCV_" + its name) in the
// package being loaded; other systems find it with fxPolyLine_Find / fxNurbsCurve_Find and
// evaluate a NURBS curve through its CubicCurve after UpdateSegments.
//
//   fxNurbsCurve* curve = fxNurbsCurve_Find("Shrine", nullptr);
//   const CubicCurve* c = curve != nullptr ? curve->UpdateSegments() : nullptr;
//   if (c != nullptr) p = c->Evaluate(c->WrapParam(t));
//
// Creation, registration and activation run on the main thread. UpdateSegments may run on any
// thread: a curve's lock and stamp make the first caller of a frame and transform generation
// recompute and later callers reuse it.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/guid.h"
#include "gameobjects/go_client.h"
#include "render/fx/particles/particle_pools.h"

#include <cstddef>
#include <cstdint>

struct CubicCurve;
struct NameRegistry;
struct WadChunkHeader;
class wadContext;

// The load records: an 88-byte header (the type word at 0, the rest zero in the package; the
// chunk gives the name and the id), then the curve's own fields.
constexpr size_t kFxCurveHeaderBytes = 88;
constexpr size_t kFxPolyLinePointsOffset = 96; // flags @88, count @92, 12-byte points
constexpr size_t kFxNurbsPointsOffset = 104;   // count @88, curve flag @92, flags @96
constexpr uint32_t kFxCurveRegisterName = 1u << 0;
constexpr uint32_t kFxCurvePublishSphere = 1u << 1; // poly-lines
constexpr int32_t kFxCurveNameLength = 56;

/// The common parameter header: placement on the owner (its model root), the chunk's id, the
/// name and its registry hash (of "PL_" / "NCV_" + name, case-insensitive).
struct fxCurveParm : goAttachmentClientParm {
    Guid id{};
    uint64_t registryHash = 0;
    char name[kFxCurveNameLength] = {};
};

struct fxPolyLineParm : fxCurveParm {
    uint32_t flags = 0;
    uint32_t pointCount = 0;
    Vec4* points = nullptr; // x, y, z, 1
};

struct fxNurbsCurveParm : fxCurveParm {
    int32_t pointCount = 0; // n; below 4 the curve has no segments
    uint32_t curveFlag = 0;
    uint32_t flags = 0;
    int32_t segmentCount = 0; // n − 3 with a basis, else 0
    float (*bases)[4][4] = nullptr;
    Vec4* points = nullptr;    // x, y, z, 1
    int32_t* joints = nullptr; // negative: the owner's world matrix
    float* knots = nullptr;    // n + 4
};

/// The parameter records of the two kinds from a load record of `recordBytes` bytes (the chunk's
/// length); null (logged) for a record too short for its counts. A NURBS record with n < 4 or
/// non-finite or falling knots gets no basis (the curve exists and evaluates nothing). From the
/// current heap.
fxPolyLineParm* fxPolyLineParm_Create(const WadChunkHeader* chunk, const void* record, size_t recordBytes);
fxNurbsCurveParm* fxNurbsCurveParm_Create(const WadChunkHeader* chunk, const void* record,
                                          size_t recordBytes);
/// Frees the arrays, then the record; null is ignored.
void fxPolyLineParm_Release(fxPolyLineParm* parm);
void fxNurbsCurveParm_Release(fxNurbsCurveParm* parm);

/// What the effect clients share: the parm and the name registration.
class fxClient : public goAttachmentClient {
public:
    fxClient(const fxCurveParm* parm, goGameObject* owner);
    /// Leaves the registry only while the entry still holds this client.
    ~fxClient() override;

    virtual void OnActivate() {}
    virtual void OnDeactivate() {}

    const fxCurveParm* CurveParm() const { return static_cast<const fxCurveParm*>(parameters); }

    fxClient* liveNext = nullptr; // the live clients of this kind

protected:
    /// Enters the list of live clients of the kind (the lookups answer only those).
    void JoinLive(fxClient** head);
    void LeaveLive();
    /// Enters this client under the parm's hash in the current registry (a later curve of the
    /// same name takes the entry over).
    void RegisterName();

private:
    NameRegistry* registry_ = nullptr; // where the name was entered
    wadContext* package_ = nullptr;    // its package; null for the permanent registry
    uint64_t registryHash_ = 0;
    fxClient** liveHead_ = nullptr;
    fxClient* livePrev_ = nullptr;
};

class fxPolyLine final : public fxClient {
public:
    fxPolyLine(const fxPolyLineParm* parm, goGameObject* owner);
    ~fxPolyLine() override;
    /// With flag bit 1 and registered with its context: the bounding sphere joins the server's
    /// curve sphere list.
    void OnActivate() override;
    /// Its sphere leaves the list (so the list never names a client that went or is inactive).
    void OnDeactivate() override;

    const fxPolyLineParm* Parm() const { return static_cast<const fxPolyLineParm*>(parameters); }
    /// The points in world space, their component-wise box's centre and half diagonal; false
    /// (nothing written) for a line of no points or one whose sphere is not finite.
    bool BoundingSphere(Vec4* centre, float* radius);
};

class fxNurbsCurve final : public fxClient {
public:
    fxNurbsCurve(const fxNurbsCurveParm* parm, goGameObject* owner);
    ~fxNurbsCurve() override;
    const LuaClassDesc* GetType() override;

    const fxNurbsCurveParm* Parm() const { return static_cast<const fxNurbsCurveParm*>(parameters); }
    /// The curve with its rows from the current world control points; recomputed once per frame
    /// and transform generation (under the curve's lock). Null without segments.
    const CubicCurve* UpdateSegments();
    /// A private copy (the caller releases it with CubicCurve_Release) with every control point
    /// transformed by `m` instead of its joint or owner; null without segments.
    CubicCurve* UpdateSegmentsWithMatrix(const Mat44& m) const;
    /// Control point i in world space (its joint's world matrix, else the owner's); the origin
    /// for an index out of range.
    Vec4 GetControlPointWorld(int32_t i);
    Vec4 GetControlPointTransformed(int32_t i, const Mat44& m) const;
    /// UpdateSegments, then the nearest of 16 samples a segment (the last also its end): x, y, z
    /// and the parameter in w; the origin without segments.
    Vec4 FindClosestPoint(Vec4 point);
    const CubicCurve* Curve() const { return curve_; }
    /// Recomputations so far (a stamp that matched reuses the rows).
    uint32_t UpdateCount() const { return updates_; }

private:
    Mat44 PointMatrix(int32_t i, bool refreshSkeleton);
    void FillRows(CubicCurve* curve, const Vec4* world) const;

    Vec4* world_ = nullptr; // n world control points
    CubicCurve* curve_ = nullptr;
    particle::SpinLock lock_;
    uint64_t stampGeneration_ = ~uint64_t{0};
    uint32_t stampFrame_ = ~uint32_t{0};
    uint32_t updates_ = 0;
    bool jointLogged_ = false;
};

/// The case-insensitive registry hash of prefix + name (h += c; h *= 1025; h ^= h >> 6).
uint64_t fxCurve_NameHash(const char* prefix, const char* name);
/// The curve registered under "PL_" / "NCV_" + name in `package` (the current name scope when
/// null); null when none is, or the entry is not a live curve of that kind.
fxPolyLine* fxPolyLine_Find(const char* name, wadContext* package);
fxNurbsCurve* fxNurbsCurve_Find(const char* name, wadContext* package);
fxPolyLine* fxPolyLine_FindByHash(uint64_t hash, wadContext* package);
fxNurbsCurve* fxNurbsCurve_FindByHash(uint64_t hash, wadContext* package);
/// A live NURBS curve at this address, else null (the lookups answer whatever a name holds).
fxNurbsCurve* fxNurbsCurve_FromObject(void* object);
fxPolyLine* fxPolyLine_FromObject(void* object);
/// The first NURBS curve among the object's effect clients, or null.
fxNurbsCurve* fxNurbsCurve_OfObject(goGameObject* object);
/// Live curves of each kind (the run report).
int32_t fxNurbsCurve_LiveCount();
int32_t fxPolyLine_LiveCount();

/// The effect server's curve sphere list: 4,096 entries of 48 bytes.
struct fxCurveSphere {
    float centre[3];
    float radius;
    void* client;
    uint32_t categoryMask;
    uint32_t collisionMask;
    uint8_t tail[16];
};
static_assert(sizeof(fxCurveSphere) == 48);

struct fxCurveSphereHit {
    void* client;
    uint32_t categoryMask;
    uint32_t collisionMask;
    uint8_t tail[8];
};

struct fxCurveSphereList {
    static constexpr int32_t kCapacity = 4096;
    fxCurveSphere* entries = nullptr;
    int32_t count = 0;

    /// The block from the current heap; false without memory.
    bool Init();
    void Destroy();
    void Clear() { count = 0; }
    /// False (nothing added) when full or without a block.
    bool Append(Vec4 centre, float radius, void* client, uint32_t category, uint32_t collision);
    /// Removes the client's entries, the others keeping their order; how many went.
    int32_t Remove(const void* client);
    /// Entries overlapping the sphere (|c1 − c2|² < (r1 + r2)²) in list order, up to `limit`;
    /// with a non-zero mask only entries whose category shares a bit with it.
    int32_t Query(Vec4 centre, float radius, uint32_t categoryMask, fxCurveSphereHit* out,
                  int32_t limit) const;
    /// Overlapping pairs (i < j) whose categories or collision masks share a bit, up to `limit`.
    int32_t QueryPairs(void** outPairs, int32_t limit) const;
};

/// The live effect server's list (null without one).
fxCurveSphereList* fxCurveSphereList_Current();
void fxCurveSphereList_SetCurrent(fxCurveSphereList* list);
