// Hit zones, wounds and severs over fuzzed package records on a soldier with a real skeleton: the
// creature data's sever regions (joint names, part lists, exclusive pairs, angles, distances and
// masks, any effect index 0-255, counts that may run past the package), the zone and neighbour
// tables (any zone numbers and shares) and the sever request itself (clang with libFuzzer only).
#include "anim/anm_skeleton.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_character_fx.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_wounds.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "script/effects/effect_nodes.h"
#include "tools/anim_skeleton_builder.h"

#include <cstring>
#include <vector>

namespace {

using Reader = GoFuzzReader;

// In the order of the skeleton's joints, since the descriptions in Setup name a parent by its
// index in this list.
constexpr const char* kJoints[] = {"Top", "Neck", "CutA", "CutB", "Arm", "CutC"};
constexpr int32_t kJointCount = 6;

// The package: every record and row the soldier reads lies in this block, which is the view.
struct alignas(16) Package {
    dc::tCreature creature;
    dc::tSoldier soldier;
    dc::SlashWound regions[4];
    dc::SlashDecal parts[8];
    dc::BinaryDecal pairs[4];
    dc::tCharacterFxJointMapping mappings[4];
    dc::tCharacterFxNeighbor neighbours[8];
    dc::tCharacterFxJointMappings mappingTable;
    dc::tCharacterFxNeighbors neighbourTable;
};
Package g_package;
// A group takes 128 bytes, or 32 floats. Seven groups make 224 floats, and the 64 spare ones bring
// the store to 288.
float g_params[kFxParamGroups * 128 / 4 + 64] = {};
goInstanceRecord g_record{};
goGameObject* g_object = nullptr;
goSoldier* g_soldier = nullptr;
bool g_condition = false;

// The argument is ignored: whichever record is asked about, the answer is the exact extent of
// g_package, so an array with too large a count ends outside the view.
WadDataView PackageView(const void*) {
    const auto* begin = reinterpret_cast<const uint8_t*>(&g_package);
    return WadDataView{begin, begin + sizeof g_package};
}

void Setup() {
    GoFuzz_Start();
    g_record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    g_object = new goGameObject(reinterpret_cast<const svrClientParm*>(&g_record), nullptr, nullptr);
    g_object->transform.local = Mat44_Identity();
    g_object->transform.node.MarkChanged();
    alignas(goSoldier) static unsigned char body[sizeof(goSoldier)];
    g_soldier = new (body) goSoldier(g_object, nullptr);
    tools::anim::SkeletonDesc d;
    // Top is the root; Neck and Arm hang from it, CutA and CutB from Neck, and CutC from Arm. Each
    // joint comes after its parent.
    d.joints = {{kJoints[0], -1},           {kJoints[1], 0, {0, 1.5f, 0}}, {kJoints[2], 1, {0, 0, 0}, 0x10},
                {kJoints[3], 1, {0, 0, 0}}, {kJoints[4], 0, {1, 1, 0}},    {kJoints[5], 4, {0, 0, 0}, 0x10}};
    // Static, like the bound data below, because the skeleton made from it stays on the object
    // after Setup returns.
    static std::vector<uint8_t> bytes = tools::anim::BuildSkeletonDescription(d);
    // The size in bytes is turned into 64-bit words with room to spare: 100 bytes give 12 + 2 = 14
    // words, or 112 bytes.
    static std::vector<uint64_t> bound(anmSkeletonData_BoundBytes(bytes.data(), uint32_t(bytes.size())) / 8 +
                                       2);
    alignas(16) static uint8_t block[256];
    anmSkeleton* skeleton = anmSkeleton_Create(
        block, g_object, anmSkeletonData_BindInto(bound.data(), bytes.data(), uint32_t(bytes.size())),
        nullptr);
    anmSkeleton_Init(skeleton, nullptr);
    g_object->skeleton = skeleton;
    Creature_InstallDataView(&PackageView);
    EffectNodeServices fx{};
    // The parameter store is wider than seven groups: a write past a group still lands inside it,
    // and the check below sees it.
    fx.getFxParam = [](goGameObject*, int32_t offset, int32_t index) { return g_params[offset / 4 + index]; };
    // Offsets count bytes and indices count floats from 1, so offset 256 with index 3 lands in
    // element 64 + 3 = 67. Anything outside the groups aborts, which the fuzzer reports as a
    // crash.
    fx.setFxParam = [](goGameObject*, int32_t offset, int32_t index, float value) {
        if (index < 1 || index > kFxParamsPerGroup || offset < 0 || offset >= kFxParamGroups * 128)
            std::abort();
        g_params[offset / 4 + index] = value;
    };
    EffectNodes_Install(&fx);
    HitNeighbours n{};
    // Every condition gets the same answer, taken from one bit of the input, and the condition
    // pointer is not looked at.
    n.severCondition = [](const void*, goSoldier*, uint64_t) { return g_condition; };
    HitNeighbours_Install(&n);
}

// Bytes 0 to 5 give the hash of a real joint. Higher ones give a number built from the byte
// itself, so equal bytes still make equal names and unknown names can pair up too.
uint64_t JointName(Reader& in) {
    const uint8_t pick = in.Get<uint8_t>();
    return pick < kJointCount ? StringHash64NoCase(kJoints[pick]) : uint64_t(pick) << 32;
}

// An array of the package, or one whose count or start runs past it.
template <class T, size_t N> void Rows(Reader& in, dc::Array<T>& array, T (&rows)[N]) {
    const uint8_t count = in.Get<uint8_t>();
    const uint8_t start = in.Get<uint8_t>() % N;
    // With the top bit set the count is 128000 to 255000, far past the package. Otherwise it is 0
    // to N, which may still overrun the rows: with N = 4, start 3 and count 4 name rows 3 to 6,
    // beyond the array but possibly inside the package.
    array.Set(&rows[start], (count & 0x80) != 0 ? uint32_t(count) * 1000u : count % (N + 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (Setup(), true);
    (void)started;
    Reader in{data, size};
    Package& p = g_package;
    // Cleared for each input, so that no row or pointer of the previous one remains.
    p = Package{};
    for (dc::SlashWound& r : p.regions) {
        r.JointName = JointName(in);
        // All regions draw on the same eight parts, so two regions may list the same part.
        Rows(in, r.Decals, p.parts);
        r.AnimName = 0;
        r.RegionId = in.Get<uint8_t>();
        r.RegionWeight = in.Get<float>();
        r.MaxAngle = in.Get<float>();
        r.MaxDistance = in.Get<float>();
        r.Bidirectional = in.Get<uint8_t>();
        r.HitFlags = in.Get<uint64_t>();
    }
    for (dc::SlashDecal& part : p.parts) {
        part.DecalName = JointName(in);
        // Some non-null address inside the package is enough, as the installed condition hook
        // never reads through it.
        part.Decision = (in.Get<uint8_t>() & 1) != 0 ? reinterpret_cast<dc::tDecision*>(&p) : nullptr;
    }
    // Braces evaluate their members from left to right, so the two names are read from the input
    // in a fixed order. The tables below rely on the same rule.
    for (dc::BinaryDecal& pair : p.pairs) pair = {JointName(in), JointName(in)};
    for (dc::tCharacterFxJointMapping& m : p.mappings)
        m = {JointName(in), in.Get<int32_t>(), in.Get<int32_t>(), in.Get<int32_t>(), in.Get<int32_t>()};
    for (dc::tCharacterFxNeighbor& n : p.neighbours)
        n = {in.Get<int32_t>(), in.Get<int32_t>(), in.Get<float>()};
    Rows(in, p.soldier.SlashWoundSet.SlashWounds, p.regions);
    Rows(in, p.soldier.BinaryDecalSet.BinaryDecals, p.pairs);
    Rows(in, p.mappingTable.JointMappings, p.mappings);
    Rows(in, p.neighbourTable.Neighbors, p.neighbours);
    p.creature.Soldier = &p.soldier;
    // The soldier reaches the regions and pairs through this record, so it is attached once the
    // rows are filled in; the two effect tables follow for the same reason.
    g_soldier->spawnRecord = &p.creature;
    CharacterFx_SetJointMappings(&p.mappingTable);
    CharacterFx_SetNeighbors(&p.neighbourTable);
    g_condition = (in.Get<uint8_t>() & 1) != 0;

    float v[12];
    in.Bytes(v, sizeof v);
    const Vec4 origin = Vec4_Set(v[0], v[1], v[2], 1.0f);
    const Vec4 point = Vec4_Set(v[3], v[4], v[5], 1.0f);
    // Runs from -2 to 253, so it covers negative joints and ones far beyond the skeleton's six.
    const int32_t joint = int32_t(in.Get<uint8_t>()) - 2;
    // Runs from -1 to 8, past both ends of the seven groups. The parameter hook catches a write
    // that such a group would send astray.
    const int32_t group = int32_t(in.Get<uint8_t>() % 10) - 1;
    const float amount = in.Get<float>();
    (void)goSoldier_GetHitZone(g_soldier, joint, origin, point);
    goSoldier_RaiseWoundParam(g_soldier, origin, point, joint, group, amount);
    goSoldier_AddWoundParam(g_soldier, origin, point, joint, group, amount);

    ContactEvent request{};
    request.point = Vec4_Set(v[6], v[7], v[8], 1.0f);
    request.cutDirection = Vec4_Set(v[9], v[10], v[11], 0.0f);
    request.hitTypeMask = in.Get<uint64_t>();
    // Starts as the identity, and only the third row is replaced with fuzzed values, which need
    // not have unit length.
    request.attackTransform = Mat44_Identity();
    request.attackTransform.r[2] = Vec4_Set(in.Get<float>(), in.Get<float>(), in.Get<float>(), 0.0f);
    // Repeated so that the later calls meet a soldier who may already have lost parts to the
    // earlier ones.
    for (int32_t i = 0; i < 3; ++i) goSoldier_ApplySever(g_soldier, request);
    // The soldier outlives this input, so its severed parts are reset while the package is still
    // attached. The pointers into the package are dropped only afterwards, before the next input
    // rewrites it.
    goSoldier_ResetSeveredParts(g_soldier);
    g_soldier->spawnRecord = nullptr;
    CharacterFx_SetJointMappings(nullptr);
    CharacterFx_SetNeighbors(nullptr);
    return 0;
}
