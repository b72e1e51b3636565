/*
 * Turns loaded polyline and NURBS records into heap-owned parameter blocks and runs the clients
 * that place those curves on game objects. Each client joins a live list for its kind and, if
 * flagged, enters its name in the current registry; lookups go through a registry hash and are
 * then checked against the live list before the cast. A NURBS client transforms its control points
 * on demand and caches the resulting segments by frame and transform generation. A polyline can
 * publish a bounding sphere to the current sphere list, which has to be set before activation and
 * is searched by linear scans.
 */
#include "render/fx/curves/fx_curves.h"

#include "core/math/cubic_curve.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/system/engine_frame.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"
#include "render/fx/curves/fx_nurbs_basis.h"
#include "resources/name_registry.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Live clients, so that a lookup's answer is used only when it is a curve of the kind asked:
// intrusive lists, since the global operators take the current heap, which may be a package's.
// Main thread.
constinit fxClient* g_liveNurbs = nullptr;
constinit fxClient* g_livePolyLines = nullptr;

// Compares addresses and does not read `object`, so a pointer of another kind can be passed in.
bool IsLive(const fxClient* head, const void* object) {
    for (const fxClient* c = head; c != nullptr; c = c->liveNext)
        if (c == object) return true;
    return false;
}

int32_t CountLive(const fxClient* head) {
    int32_t n = 0;
    for (const fxClient* c = head; c != nullptr; c = c->liveNext) ++n;
    return n;
}

// Null until fxCurveSphereList_SetCurrent is called; users of the list test for that.
constinit fxCurveSphereList* g_sphereList = nullptr;

// Copying the bytes avoids any alignment demand on the load record.
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float ReadF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Zero bytes give null just as a failure does, so callers test for an empty count before they
// treat null as an error. The upper bound keeps the size from being cut by the 32-bit cast.
void* Alloc(size_t bytes) {
    return bytes == 0 || bytes > 0x7FFFFFFFu ? nullptr : Mem_Alloc(static_cast<uint32_t>(bytes), 16);
}
void Free(void* p) {
    if (p != nullptr) Mem_Free(p);
}

// The common header: the record's identity, placement on the owner's model root, the chunk's
// name and id.
bool FillHeader(fxCurveParm* parm, const WadChunkHeader* chunk, const uint8_t* record, const char* prefix) {
    parm->typeWord = Read32(record) & ~kSvrContextBit;
    parm->localTransform = nullptr;
    parm->animChannelFirst = 0xFFFD; // the owner itself
    if (chunk != nullptr) {
        std::memcpy(&parm->id, chunk->guid, sizeof parm->id);
        // The chunk's name may fill its array without a terminator, so the length is bounded by
        // the array and then by the room in the record, less one for the zero.
        const size_t length = strnlen(chunk->name, sizeof chunk->name);
        const size_t kept = std::min(length, size_t(kFxCurveNameLength - 1));
        std::memcpy(parm->name, chunk->name, kept);
        parm->name[kept] = '\0';
    }
    // Taken after the copy, because the hash covers the name as kept: a name that was shortened is
    // found under its shortened form.
    parm->registryHash = fxCurve_NameHash(prefix, parm->name);
    return true;
}

Vec4 Point(const float* xyz) {
    return Vec4_Set(xyz[0], xyz[1], xyz[2], 1.0f);
}

bool Finite3(const float* xyz) {
    return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
}

float Dist2(const float* a, Vec4 b) {
    const float dx = a[0] - Vec4_GetX(b), dy = a[1] - Vec4_GetY(b), dz = a[2] - Vec4_GetZ(b);
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

// Carries the prefix's hash on through the name's characters, so no joined string has to be built.
// Null counts as empty for both parts, and letter case is folded.
uint64_t fxCurve_NameHash(const char* prefix, const char* name) {
    uint64_t h = StringHash64NoCase(prefix != nullptr ? prefix : "");
    for (const char* c = name != nullptr ? name : ""; *c != '\0'; ++c)
        h = detail::HashStep<uint64_t>(h, detail::FoldCase(static_cast<unsigned char>(*c)));
    return h;
}

// Parameter records

fxPolyLineParm* fxPolyLineParm_Create(const WadChunkHeader* chunk, const void* record, size_t recordBytes) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    // This test comes first because it covers the reads at 88 and 92 and keeps the subtraction
    // below from wrapping under zero.
    if (bytes == nullptr || recordBytes < kFxPolyLinePointsOffset) {
        tb::DebugPrintf("fxPolyLine: a load record of %zu bytes is shorter than its header\n", recordBytes);
        return nullptr;
    }
    const uint32_t flags = Read32(bytes + 88);
    const uint32_t count = Read32(bytes + 92);
    // The product is taken in 64 bits: 357,913,942 points need 4,294,967,304 bytes, which 32 bits
    // would reduce to 8 and let through.
    if (uint64_t(count) * 12 > recordBytes - kFxPolyLinePointsOffset) {
        tb::DebugPrintf("fxPolyLine: %u points do not fit a record of %zu bytes\n", count, recordBytes);
        return nullptr;
    }
    void* memory = Alloc(sizeof(fxPolyLineParm));
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) fxPolyLineParm;
    FillHeader(parm, chunk, bytes, "PL_");
    parm->flags = flags;
    if (count > 0) {
        parm->points = static_cast<Vec4*>(Alloc(size_t(count) * sizeof(Vec4)));
        if (parm->points == nullptr) {
            // The record is already constructed with a null point array, so the ordinary release
            // can undo it.
            fxPolyLineParm_Release(parm);
            return nullptr;
        }
        // One message per record, however many points are affected.
        bool logged = false;
        for (uint32_t i = 0; i < count; ++i) {
            float xyz[3];
            std::memcpy(xyz, bytes + kFxPolyLinePointsOffset + size_t(i) * 12, 12);
            if (!Finite3(xyz)) {
                if (!logged)
                    tb::DebugPrintf("fxPolyLine '%s': a point that is not finite reads as 0\n", parm->name);
                logged = true;
                xyz[0] = xyz[1] = xyz[2] = 0.0f;
            }
            parm->points[i] = Point(xyz);
        }
    }
    parm->pointCount = count;
    return parm;
}

// The record was made by placement new on heap memory, so it is destroyed by hand and its memory
// returned last, after the array it points to.
void fxPolyLineParm_Release(fxPolyLineParm* parm) {
    if (parm == nullptr) return;
    Free(parm->points);
    parm->~fxPolyLineParm();
    Mem_Free(parm);
}

fxNurbsCurveParm* fxNurbsCurveParm_Create(const WadChunkHeader* chunk, const void* record,
                                          size_t recordBytes) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    if (bytes == nullptr || recordBytes < kFxNurbsPointsOffset) {
        tb::DebugPrintf("fxNurbsCurve: a load record of %zu bytes is shorter than its header\n", recordBytes);
        return nullptr;
    }
    // Read as signed, so a count with the top bit set is negative and is refused by the next test.
    const int32_t n = static_cast<int32_t>(Read32(bytes + 88));
    // 104 + 16n + 4(n + 4) bytes, n of 0 and more.
    if (n < 0 || uint64_t(n) * 20 + 16 > recordBytes - kFxNurbsPointsOffset) {
        tb::DebugPrintf("fxNurbsCurve: %d control points do not fit a record of %zu bytes\n", n, recordBytes);
        return nullptr;
    }
    void* memory = Alloc(sizeof(fxNurbsCurveParm));
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) fxNurbsCurveParm;
    FillHeader(parm, chunk, bytes, "NCV_");
    parm->curveFlag = Read32(bytes + 92);
    parm->flags = Read32(bytes + 96);
    const size_t count = size_t(n);
    // With no points, both arrays stay null on purpose, and the failure test below ignores them.
    // Knots are allocated even then, as there are four more of them than points.
    if (count > 0) {
        parm->points = static_cast<Vec4*>(Alloc(count * sizeof(Vec4)));
        parm->joints = static_cast<int32_t*>(Alloc(count * 4));
    }
    parm->knots = static_cast<float*>(Alloc((count + 4) * 4));
    if ((count > 0 && (parm->points == nullptr || parm->joints == nullptr)) || parm->knots == nullptr) {
        fxNurbsCurveParm_Release(parm);
        return nullptr;
    }
    bool logged = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes + kFxNurbsPointsOffset + i * 16;
        float xyz[3];
        std::memcpy(xyz, p, 12);
        if (!Finite3(xyz)) {
            if (!logged)
                tb::DebugPrintf("fxNurbsCurve '%s': a control point that is not finite reads as 0\n",
                                parm->name);
            logged = true;
            xyz[0] = xyz[1] = xyz[2] = 0.0f;
        }
        parm->points[i] = Point(xyz);
        const int32_t joint = static_cast<int32_t>(Read32(p + 12));
        // Every negative joint becomes -1, meaning the point follows the owner and no joint.
        parm->joints[i] = joint < 0 ? -1 : joint;
    }
    for (size_t i = 0; i < count + 4; ++i)
        parm->knots[i] = ReadF(bytes + kFxNurbsPointsOffset + count * 16 + i * 4);
    parm->pointCount = n;
    if (n >= 4) {
        // Each segment spans four neighbouring points, so 4 points make one segment and 6 make
        // three.
        const int32_t segments = n - 3;
        parm->bases = static_cast<float(*)[4][4]>(Alloc(size_t(segments) * sizeof(float[4][4])));
        // If the bases cannot be allocated or computed, the record is still returned, with
        // segmentCount left unset; such a curve keeps its points but has nothing to evaluate.
        if (parm->bases != nullptr && NurbsCurve_Bases(parm->knots, n, parm->bases)) {
            parm->segmentCount = segments;
        } else {
            if (parm->bases != nullptr)
                tb::DebugPrintf("fxNurbsCurve '%s': knots that are not finite or fall: no segments\n",
                                parm->name);
            Free(parm->bases);
            parm->bases = nullptr;
        }
    } else {
        tb::DebugPrintf("fxNurbsCurve '%s': %d control points make no segment\n", parm->name, n);
    }
    return parm;
}

// Free accepts null, so this also serves a record whose arrays were only partly allocated.
void fxNurbsCurveParm_Release(fxNurbsCurveParm* parm) {
    if (parm == nullptr) return;
    Free(parm->bases);
    Free(parm->points);
    Free(parm->joints);
    Free(parm->knots);
    parm->~fxNurbsCurveParm();
    Mem_Free(parm);
}

// Clients

fxClient::fxClient(const fxCurveParm* parm, goGameObject* owner) : goAttachmentClient(parm, owner) {
    if (parm != nullptr) SetId(parm->id);
}

// Pushes the client at the front and remembers which list it joined, so that LeaveLive can unlink
// it without knowing its kind.
void fxClient::JoinLive(fxClient** head) {
    liveHead_ = head;
    liveNext = *head;
    if (*head != nullptr) (*head)->livePrev_ = this;
    *head = this;
}

void fxClient::LeaveLive() {
    // A second call does nothing. That matters because the derived destructors leave the list
    // first, so a half-destroyed curve is no longer found, and ~fxClient calls this again.
    if (liveHead_ == nullptr) return;
    if (livePrev_ != nullptr)
        livePrev_->liveNext = liveNext;
    else
        *liveHead_ = liveNext;
    if (liveNext != nullptr) liveNext->livePrev_ = livePrev_;
    liveHead_ = nullptr;
    liveNext = livePrev_ = nullptr;
}

fxClient::~fxClient() {
    LeaveLive();
    NameRegistry* registry = registry_;
    registry_ = nullptr;
    if (registry == nullptr) return;
    // A package that went (or goes as a whole) takes its registry with it.
    bool alive;
    if (package_ != nullptr) {
        wadServer* wads = wadServer_Get();
        // The order of the tests matters: the server must confirm that it still holds the package
        // before the package is read.
        alive = wads != nullptr && wads->Holds(package_) && !package_->GoesAsAWhole() &&
                package_->registry == registry;
    } else {
        // Without a package to ask, the registry is touched only if it is still the permanent or
        // the current one.
        alive = registry == NameRegistry_GetPermanent() || registry == NameRegistry_Current();
    }
    // Another client may have taken over the name since, so the entry is removed only while it
    // still points here.
    if (alive && registry->Find(registryHash_) == this) registry->RemoveHash(registryHash_);
}

void fxClient::RegisterName() {
    NameRegistry* registry = NameRegistry_Current();
    if (registry == nullptr) return;
    const uint64_t hash = CurveParm()->registryHash;
    if (registry->ContainsHash(hash)) {
        // A name already present is pointed at this client, so the latest registration wins.
        if (!registry->SetClientHash(hash, this)) return;
    } else if (!registry->AddHash(hash, this)) {
        return;
    }
    // Stored only after the registry accepted the name; otherwise registry_ is left alone and the
    // destructor has no entry to take back.
    registry_ = registry;
    registryHash_ = hash;
    wadContext* package = wadCurrentContext();
    package_ = package != nullptr && package->registry == registry ? package : nullptr;
}

fxPolyLine::fxPolyLine(const fxPolyLineParm* parm, goGameObject* owner) : fxClient(parm, owner) {
    JoinLive(&g_livePolyLines);
    if ((parm->flags & kFxCurveRegisterName) != 0) RegisterName();
}

fxPolyLine::~fxPolyLine() {
    // Withdraws the sphere, so that the list keeps no pointer to a destroyed client.
    OnDeactivate();
    LeaveLive();
}

void fxPolyLine::OnDeactivate() {
    if (fxCurveSphereList* list = fxCurveSphereList_Current()) list->Remove(this);
}

// The sphere encloses the box around the world-space points, so it can be larger than the tightest
// one. Points (0, 0, 0) and (6, 8, 0) give centre (3, 4, 0) and radius 5. The outputs are written
// only on success.
bool fxPolyLine::BoundingSphere(Vec4* centre, float* radius) {
    const fxPolyLineParm* parm = Parm();
    if (parm->pointCount == 0 || parm->points == nullptr) return false;
    Mat44 world;
    transform.GetWorldMatrix(&world);
    Vec4 lo = Vec4_Set(FLT_MAX, FLT_MAX, FLT_MAX, 1.0f), hi = Vec4_Set(-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f);
    for (uint32_t i = 0; i < parm->pointCount; ++i) {
        const Vec4 p = Mat44_Transform(parm->points[i], world);
        lo = Vec4_Min(lo, p);
        hi = Vec4_Max(hi, p);
    }
    // Halves first, so that extents near the float range do not overflow.
    const Vec4 c = Vec4_Add(Vec4_Scale(lo, 0.5f), Vec4_Scale(hi, 0.5f));
    const Vec4 half = Vec4_Sub(Vec4_Scale(hi, 0.5f), Vec4_Scale(lo, 0.5f));
    // Squares of large floats would overflow in single precision, so the length is taken in
    // double.
    const double hx = Vec4_GetX(half), hy = Vec4_GetY(half), hz = Vec4_GetZ(half);
    const double length = std::sqrt(hx * hx + hy * hy + hz * hz);
    // Compared before the cast, because a double beyond the float range must not be converted;
    // infinity then fails the test below.
    const float r = length <= double(FLT_MAX) ? static_cast<float>(length) : INFINITY;
    if (!std::isfinite(r) || !std::isfinite(Vec4_GetX(c)) || !std::isfinite(Vec4_GetY(c)) ||
        !std::isfinite(Vec4_GetZ(c))) {
        tb::DebugPrintf("fxPolyLine '%s': its points span past the float range: no sphere\n", parm->name);
        return false;
    }
    *centre = Vec4_SetW(c, Vec4_Splat(1.0f));
    *radius = r;
    return true;
}

void fxPolyLine::OnActivate() {
    if ((Parm()->flags & kFxCurvePublishSphere) == 0 || ownerIndex == kSvrNoIndex) return;
    fxCurveSphereList* list = fxCurveSphereList_Current();
    Vec4 centre;
    float radius;
    // If there is no current list, or it is full, the curve goes without a published sphere.
    if (list != nullptr && BoundingSphere(&centre, &radius)) list->Append(centre, radius, this, 1, 0);
}

fxNurbsCurve::fxNurbsCurve(const fxNurbsCurveParm* parm, goGameObject* owner) : fxClient(parm, owner) {
    JoinLive(&g_liveNurbs);
    if ((parm->flags & kFxCurveRegisterName) != 0) RegisterName();
    // Without segments curve_ stays null, which is what the update functions test before using it.
    if (parm->segmentCount < 1) return;
    world_ = static_cast<Vec4*>(Alloc(size_t(parm->pointCount) * sizeof(Vec4)));
    curve_ = CubicCurve_CreateLocal(parm->segmentCount, parm->curveFlag != 0 ? 1u : 0u, parm->knots[3]);
    // Either allocation failing drops both, so a non-null curve_ implies that world_ exists too.
    if (world_ == nullptr || curve_ == nullptr) {
        tb::DebugPrintf("fxNurbsCurve '%s': no memory for its segments\n", parm->name);
        Free(world_);
        CubicCurve_Release(curve_);
        world_ = nullptr;
        curve_ = nullptr;
        return;
    }
    // Segment i ends at t(i+4).
    for (int32_t i = 0; i < parm->segmentCount; ++i) curve_->Knots()[i] = parm->knots[i + 4];
    curve_->UpdateEnd();
}

fxNurbsCurve::~fxNurbsCurve() {
    LeaveLive();
    CubicCurve_Release(curve_);
    Free(world_);
}

const LuaClassDesc* fxNurbsCurve::GetType() {
    // Scripts reach curves through the curve objects' "FxCurve" class (lua/api/lua_curve.h).
    return nullptr;
}

// Picks the space a control point lives in: its joint's world matrix if the owner's skeleton has
// that joint, else the owner's world matrix, else identity when there is no owner.
Mat44 fxNurbsCurve::PointMatrix(int32_t i, bool refreshSkeleton) {
    Mat44 m = Mat44_Identity();
    const int32_t joint = Parm()->joints[i];
    anmSkeleton* skeleton = owner != nullptr ? owner->skeleton : nullptr;
    if (joint >= 0 && skeleton != nullptr && joint < anmSkeleton_JointCount(skeleton)) {
        if (refreshSkeleton) anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
        anmSkeleton_GetJointWorldMatrix(skeleton, joint, &m);
        return m;
    }
    // Reported once per client, since this can run for every point on every update.
    if (joint >= 0 && !jointLogged_) {
        jointLogged_ = true;
        tb::DebugPrintf("fxNurbsCurve '%s': joint %d is past its owner's skeleton: the owner's matrix\n",
                        Parm()->name, joint);
    }
    if (owner != nullptr) owner->transform.GetWorldMatrix(&m);
    return m;
}

Vec4 fxNurbsCurve::GetControlPointWorld(int32_t i) {
    // An index out of range yields the origin as a point, w = 1, and no error.
    if (i < 0 || i >= Parm()->pointCount) return Vec4_UnitW();
    return Mat44_Transform(Parm()->points[i], PointMatrix(i, true));
}

Vec4 fxNurbsCurve::GetControlPointTransformed(int32_t i, const Mat44& m) const {
    if (i < 0 || i >= Parm()->pointCount) return Vec4_UnitW();
    return Mat44_Transform(Parm()->points[i], m);
}

void fxNurbsCurve::FillRows(CubicCurve* curve, const Vec4* world) const {
    const fxNurbsCurveParm* parm = Parm();
    // Segment s reads the points from s on and writes four rows at 4s, so `world` must hold all
    // pointCount points.
    for (int32_t s = 0; s < parm->segmentCount; ++s)
        NurbsSegment_Rows(parm->bases[s], world + s, curve->Rows() + s * 4);
}

const CubicCurve* fxNurbsCurve::UpdateSegments() {
    if (curve_ == nullptr) return nullptr;
    // Both stamps are read before the points are transformed. If a transform changes during the
    // work, the stored generation is already old and the next call computes again.
    const uint32_t frame = Engine_FrameNumber();
    const uint64_t generation = TransformGeneration_Read();
    // Held over the test and the rewrite, so that two callers do not fill world_ and the rows
    // together.
    lock_.Lock();
    if (frame != stampFrame_ || generation != stampGeneration_) {
        bool skeletonFresh = false;
        for (int32_t i = 0; i < Parm()->pointCount; ++i) {
            world_[i] = Mat44_Transform(Parm()->points[i], PointMatrix(i, !skeletonFresh));
            skeletonFresh |= Parm()->joints[i] >= 0;
        }
        FillRows(curve_, world_);
        stampFrame_ = frame;
        stampGeneration_ = generation;
        ++updates_;
    }
    lock_.Unlock();
    // The curve belongs to the client and is rewritten in place by later updates; callers must not
    // release it.
    return curve_;
}

// Places every control point by m, ignoring joints and owner, and returns a new curve that the
// caller has to release. The cached segments are left unchanged, so the lock is not taken. Null
// means no segments or no memory.
CubicCurve* fxNurbsCurve::UpdateSegmentsWithMatrix(const Mat44& m) const {
    const fxNurbsCurveParm* parm = Parm();
    if (curve_ == nullptr) return nullptr;
    CubicCurve* copy = CubicCurve_CreateLocal(parm->segmentCount, curve_->closed, curve_->StartParam());
    Vec4* world = static_cast<Vec4*>(Alloc(size_t(parm->pointCount) * sizeof(Vec4)));
    if (copy == nullptr || world == nullptr) {
        CubicCurve_Release(copy);
        Free(world);
        return nullptr;
    }
    for (int32_t i = 0; i < parm->pointCount; ++i) world[i] = Mat44_Transform(parm->points[i], m);
    FillRows(copy, world);
    // Knots do not depend on placement, so they are copied from the curve built in the
    // constructor.
    std::memcpy(copy->Knots(), curve_->Knots(), size_t(parm->segmentCount) * 4);
    copy->UpdateEnd();
    Free(world);
    return copy;
}

Vec4 fxNurbsCurve::FindClosestPoint(Vec4 point) {
    const CubicCurve* curve = UpdateSegments();
    // A curve without segments answers with the zero vector, which the caller cannot tell from a
    // result by a status.
    return curve != nullptr ? curve->FindClosestPoint(point) : Vec4_Zero();
}

// Lookups

namespace {
// The answer is an untyped pointer that may be any registered object, so callers pass it through a
// FromObject function before use.
void* LookUp(uint64_t hash, wadContext* package) {
    return package != nullptr ? wadContext::LookupByHash(package, hash) : wadLookupByHash(hash);
}
} // namespace

fxNurbsCurve* fxNurbsCurve_FromObject(void* object) {
    return object != nullptr && IsLive(g_liveNurbs, object) ? static_cast<fxNurbsCurve*>(object) : nullptr;
}

fxPolyLine* fxPolyLine_FromObject(void* object) {
    return object != nullptr && IsLive(g_livePolyLines, object) ? static_cast<fxPolyLine*>(object) : nullptr;
}

fxPolyLine* fxPolyLine_FindByHash(uint64_t hash, wadContext* package) {
    return fxPolyLine_FromObject(LookUp(hash, package));
}

fxNurbsCurve* fxNurbsCurve_FindByHash(uint64_t hash, wadContext* package) {
    return fxNurbsCurve_FromObject(LookUp(hash, package));
}

fxPolyLine* fxPolyLine_Find(const char* name, wadContext* package) {
    // The prefix must match the one used when the record was created, because it is part of the
    // registered hash; a polyline and a NURBS curve of the same name thus get separate entries.
    return name != nullptr ? fxPolyLine_FindByHash(fxCurve_NameHash("PL_", name), package) : nullptr;
}

fxNurbsCurve* fxNurbsCurve_Find(const char* name, wadContext* package) {
    return name != nullptr ? fxNurbsCurve_FindByHash(fxCurve_NameHash("NCV_", name), package) : nullptr;
}

int32_t fxNurbsCurve_LiveCount() {
    return CountLive(g_liveNurbs);
}

int32_t fxPolyLine_LiveCount() {
    return CountLive(g_livePolyLines);
}

// The curve sphere list

bool fxCurveSphereList::Init() {
    // The full capacity is allocated once; Append does not enlarge it.
    entries = static_cast<fxCurveSphere*>(Alloc(sizeof(fxCurveSphere) * kCapacity));
    count = 0;
    return entries != nullptr;
}

void fxCurveSphereList::Destroy() {
    Free(entries);
    entries = nullptr;
    count = 0;
}

bool fxCurveSphereList::Append(Vec4 centre, float radius, void* client, uint32_t category,
                               uint32_t collision) {
    // Also refuses when Init failed or Destroy has run. Existing entries of the same client are
    // not looked for, so a client can hold several.
    if (entries == nullptr || count >= kCapacity) return false;
    fxCurveSphere& e = entries[count++];
    e.centre[0] = Vec4_GetX(centre);
    e.centre[1] = Vec4_GetY(centre);
    e.centre[2] = Vec4_GetZ(centre);
    e.radius = radius;
    e.client = client;
    e.categoryMask = category;
    e.collisionMask = collision;
    std::memset(e.tail, 0, sizeof e.tail);
    return true;
}

// Drops every entry of the client by compacting in place, keeping the order of the others. With
// five entries and the client at 1 and 3, three remain and 2 is returned. The write index does not
// pass the read index, so no unread entry is lost.
int32_t fxCurveSphereList::Remove(const void* client) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].client != client) entries[kept++] = entries[i];
    const int32_t removed = count - kept;
    count = kept;
    return removed;
}

int32_t fxCurveSphereList::Query(Vec4 centre, float radius, uint32_t categoryMask, fxCurveSphereHit* out,
                                 int32_t limit) const {
    int32_t hits = 0;
    for (int32_t i = 0; i < count && hits < limit; ++i) {
        const fxCurveSphere& e = entries[i];
        // A mask of 0 switches the filter off; otherwise one shared bit is enough.
        if (categoryMask != 0 && (e.categoryMask & categoryMask) == 0) continue;
        const float reach = e.radius + radius;
        // The comparison is strict, so spheres that just touch do not count: radii 2 and 3 at
        // distance 5 compare 25 with 25. The negated form also skips NaN distances.
        if (!(Dist2(e.centre, centre) < reach * reach)) continue;
        out[hits].client = e.client;
        out[hits].categoryMask = e.categoryMask;
        out[hits].collisionMask = e.collisionMask;
        std::memcpy(out[hits].tail, e.tail, sizeof out[hits].tail);
        ++hits;
    }
    return hits;
}

// Writes two pointers per pair, so outPairs needs room for 2 x limit. Starting j after i visits
// each pair of entries once and leaves out an entry paired with itself.
int32_t fxCurveSphereList::QueryPairs(void** outPairs, int32_t limit) const {
    int32_t pairs = 0;
    for (int32_t i = 0; i < count; ++i) {
        const fxCurveSphere& a = entries[i];
        const Vec4 ca = Vec4_Set(a.centre[0], a.centre[1], a.centre[2], 1.0f);
        for (int32_t j = i + 1; j < count; ++j) {
            if (pairs >= limit) return pairs;
            const fxCurveSphere& b = entries[j];
            // A shared bit in either the category or the collision masks is enough for a pair to
            // be tested.
            if ((a.categoryMask & b.categoryMask) == 0 && (a.collisionMask & b.collisionMask) == 0) continue;
            const float reach = a.radius + b.radius;
            if (!(Dist2(b.centre, ca) < reach * reach)) continue;
            outPairs[2 * pairs] = a.client;
            outPairs[2 * pairs + 1] = b.client;
            ++pairs;
        }
    }
    return pairs;
}

fxCurveSphereList* fxCurveSphereList_Current() {
    return g_sphereList;
}

// Only the pointer is kept. Before a list's storage goes away, another list or null has to be set,
// since polyline destructors still reach for the current one.
void fxCurveSphereList_SetCurrent(fxCurveSphereList* list) {
    g_sphereList = list;
}

fxNurbsCurve* fxNurbsCurve_OfObject(goGameObject* object) {
    if (object == nullptr) return nullptr;
    // The live-list check filters out clients of other kinds, and the first NURBS curve in link
    // order is returned.
    for (goClient* c = object->FirstClient(8); c != nullptr; c = c->objectLink)
        if (fxNurbsCurve* curve = fxNurbsCurve_FromObject(c)) return curve;
    return nullptr;
}
