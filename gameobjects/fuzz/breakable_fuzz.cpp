// Breakable records and skeletons from packages, and interactive-object save records: a record
// with stage and modifier arrays and a skeleton of named joints with any parents (cycles
// included) are built from the input, the stages collected, hits applied, the break turned and
// the broken steps run; then the rest of the input is restored as a chest's and a crank's save
// record (clang with libFuzzer only).
#include "core/memory/mem_startup.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Holds each joint at one index across four parallel arrays, which the hooks installed by Setup
// read and write for the breakable. The entry point rebuilds them for each input and pushes to all
// four together: Check tests an index against names alone, and the hooks then use that index on
// the other arrays.
struct anmSkeleton {
    std::vector<uint64_t> names;
    std::vector<int16_t> parents;
    std::vector<uint8_t> visibility;
    std::vector<Mat44> locals;
};

namespace {

// Picked by input byte modulo 12, so byte 13 gives "broken". The same name can land on several
// joints.
constexpr const char* kNames[] = {"pristine",
                                  "broken",
                                  "broken1",
                                  "broken2",
                                  "broken3",
                                  "disappear",
                                  "JOMainTrunkRoot",
                                  "JOProceduralRotation",
                                  "Green",
                                  "Green_Lid",
                                  "JOPhysicsProceduralRotation1",
                                  "piece"};

anmSkeleton g_skeleton;

// Turns a wrong skeleton or joint index from the calling code into an abort that libFuzzer
// reports, even where the bad read itself might go unnoticed. With an empty skeleton every index
// aborts.
void Check(const anmSkeleton* s, int32_t joint) {
    if (s != &g_skeleton || joint < 0 || size_t(joint) >= g_skeleton.names.size())
        std::abort(); // past the skeleton
}

void Setup() {
    GoFuzz_Start();

    goSeamHooks go{};
    go.skeletonJointCount = [](const anmSkeleton* s) { return int32_t(s->names.size()); };
    go.skeletonGetJointWorldMatrix = [](const anmSkeleton* s, int32_t j, Mat44* out) {
        Check(s, j);
        *out = s->locals[size_t(j)];
    };
    go.skeletonComputeJointWorldMatrix = [](const anmSkeleton* s, Mat44* out, int32_t j) {
        Check(s, j);
        *out = s->locals[size_t(j)];
    };
    // World reads return this same matrix without combining parents, so a local set here is what
    // the two world hooks give next, and parent cycles cannot make them loop.
    go.skeletonSetJointLocal = [](anmSkeleton* s, int32_t j, const Mat44& m) {
        Check(s, j);
        s->locals[size_t(j)] = m;
    };
    goSeams_Install(&go);

    goObjectSeamHooks h{};
    // Searches from the joint after the given one, so -1 starts at joint 0 and passing the last
    // match finds the next duplicate. With names A, B, A, a search for A gives 0, then 2, then -1.
    h.findJoint = [](const anmSkeleton* s, uint64_t hash, int32_t after) {
        for (size_t j = size_t(after + 1); j < s->names.size(); ++j)
            if (s->names[j] == hash) return int32_t(j);
        return -1;
    };
    // Links straight from the input's parents: children and siblings may form cycles.
    h.jointLinks = [](const anmSkeleton* s, int32_t j) {
        Check(s, j);
        // Check has already refused an empty skeleton, so n is at least 1 and the modulo cannot
        // divide by zero. With three joints, joint 2 gets parents[2], parents[0] and parents[1].
        const size_t n = s->parents.size();
        return anmJointLinks{s->parents[size_t(j)], s->parents[(size_t(j) + 1) % n],
                             s->parents[(size_t(j) + 2) % n]};
    };
    h.jointLocal = [](const anmSkeleton* s, int32_t j, Mat44* out) {
        Check(s, j);
        *out = s->locals[size_t(j)];
    };
    h.jointVisibility = [](const anmSkeleton* s, int32_t j) {
        Check(s, j);
        return s->visibility[size_t(j)];
    };
    h.setJointVisible = [](anmSkeleton* s, int32_t j, bool on) {
        Check(s, j);
        // Sets all the bits the build loop keeps with its 0x43 mask, or none, so a visibility byte
        // stays within that mask.
        s->visibility[size_t(j)] = on ? 0x43 : 0;
    };
    h.propagateVisibility = [](anmSkeleton* s, int32_t j) { Check(s, j); };
    h.referenceJoint = [](const anmSkeleton* s) { return s->names.empty() ? -1 : 0; };
    // Only the index is tested; the matrix is dropped, so later world reads still return the
    // joint's local.
    h.setJointWorld = [](anmSkeleton* s, int32_t j, const Mat44&) { Check(s, j); };
    goObjectSeams_Install(&h);
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Gives 0 once the input is used up, so every read succeeds and short inputs still build a
    // full record.
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    float Float() {
        uint32_t bits = 0;
        // Assembles the low byte first: 00 00 80 3F becomes 0x3F800000, which is 1.0f. NaN and
        // infinity come through as well.
        for (int i = 0; i < 4; ++i) bits |= uint32_t(Byte()) << (8 * i);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

goInstanceRecord Record() {
    goInstanceRecord r{};
    r.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
    // The record starts zeroed and one byte less than the field is copied, so the name stays
    // terminated.
    std::strncpy(r.name, "BRK", sizeof r.name - 1);
    r.placement[0] = r.placement[4] = r.placement[8] = 1.0f;
    r.joint = -1;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs Setup for the first input only; the installed hooks then serve
    // all later ones.
    static bool started = (Setup(), true);
    (void)started;
    if (size > 4096) return 0;
    Reader in{data, size};

    // The skeleton: up to 32 joints, names from the known set, any parents.
    const size_t joints = in.Byte() % 33;
    // Drops the previous input's joints, since the skeleton is global and would otherwise keep
    // growing.
    g_skeleton = anmSkeleton{};
    for (size_t j = 0; j < joints; ++j) {
        const uint8_t pick = in.Byte();
        g_skeleton.names.push_back(StringHash64NoCase(kNames[pick % std::size(kNames)]));
        // Sign extension gives parents from -128 to 127: byte 255 becomes -1, while 100 lies past
        // the 32-joint maximum.
        g_skeleton.parents.push_back(int16_t(int8_t(in.Byte())));
        g_skeleton.visibility.push_back(in.Byte() & 0x43);
        g_skeleton.locals.push_back(Mat44_Identity());
    }

    // The record: stage arrays and modifiers of the counts the input gives.
    std::vector<dc::tBreakable::tStage> stages(in.Byte() % 12);
    std::vector<dc::tBreakable::tHitModifier> modifiers(in.Byte() % 6);
    for (auto& m : modifiers) {
        m.HitFlags = in.Byte();
        m.DamageScale = in.Float();
    }
    for (auto& s : stages) {
        s.HitPoints = in.Float();
        // All stages share the one modifier array. The record refers to the vectors' storage, so
        // neither vector may be resized from here on. An empty vector is passed as null with count
        // 0.
        s.HitModifiers.Set(modifiers.empty() ? nullptr : modifiers.data(), uint32_t(modifiers.size()));
    }
    dc::tBreakable record{};
    record.PristineStage.HitPoints = in.Float();
    record.PristineStage.HitModifiers.Set(modifiers.empty() ? nullptr : modifiers.data(),
                                          uint32_t(modifiers.size()));
    record.DefaultBrokenStage.HitPoints = in.Float();
    record.BrokenStages.Set(stages.empty() ? nullptr : stages.data(), uint32_t(stages.size()));
    record.FadeAndDisappearAfterBroken = in.Byte() & 1;
    record.OpaqueTime.bits = uint16_t(in.Byte() | (in.Byte() << 8));
    record.FadeTime.bits = uint16_t(in.Byte() | (in.Byte() << 8));
    record.SwitchFromAnimToPhysicsTime.bits = uint16_t(in.Byte() | (in.Byte() << 8));
    record.Flags = in.Byte();

    {
        // Declared before the object built from it, so it outlives that object; the breakable,
        // declared last, is destroyed first.
        const goInstanceRecord parm = Record();
        goGameObject object(reinterpret_cast<const svrClientParm*>(&parm), nullptr, nullptr);
        object.skeleton = &g_skeleton;
        goBreakable breakable(&object);
        breakable.Init(&object, 0, nullptr);
        // The fuzzed record is attached directly after Init and before CollectStages, which
        // gathers the stages from it.
        breakable.data = &record;
        breakable.CollectStages();
        breakable.Reset();
        // Each hit takes 18 bytes: flags, three position floats, mode and damage. Eight hits use
        // 144 at most, and a hit begun near the end of the input is filled up with zeros.
        for (int hit = 0; hit < 8 && in.at < in.size; ++hit) {
            // One byte, the same 0 to 255 range as the modifiers' HitFlags, so hits and modifiers
            // can share bits.
            const uint64_t flags = in.Byte();
            const Vec4 position = Vec4_Set(in.Float(), in.Float(), in.Float(), 1.0f);
            const int32_t mode = in.Byte() % 4;
            breakable.ApplyDamage(nullptr, in.Float(), &flags, nullptr, &position, nullptr, &mode);
        }
        breakable.ApplyBreakRotation(in.Float());
        // Runs whether or not the hits broke anything, so the broken steps also meet an object
        // that is still whole.
        for (int frame = 0; frame < 4; ++frame) breakable.UpdateBroken();
        breakable.RestoreStateBits();
        breakable.Reset();
        // The skeleton is a global the object does not own, so the pointer is cleared before the
        // destructor runs.
        object.skeleton = nullptr;
    }

    // The rest as saved states of controllers without a creature.
    uint8_t saved[sizeof(goIOSaveState)] = {};
    for (uint8_t& b : saved) b = in.Byte();
    dc::tCSM chest{};
    chest.Type = 6;
    chest.IOModule = kIOModuleChest;
    chest.CSMType = in.Byte() % 8;
    dc::tCreature spawn{};
    // Linked by pointer, so the module written to chest in the loop below shows through spawn.
    spawn.AI = &chest;
    for (uint8_t module : {uint8_t(kIOModuleChest), uint8_t(kIOModuleCrank)}) {
        chest.IOModule = module;
        // A new controller for each module, so nothing restored as a chest carries over to the
        // crank pass; both get the same saved bytes.
        goZadIO io;
        io.SetData(&spawn);
        io.RestoreState(saved);
        goIOSaveState out{};
        io.SaveState(&out);
        if (io.crankParamsIndex != -1) std::abort(); // no package holds such a record
    }
    return 0;
}
