// Creature records of packages: a soldier built from a creature record that lies in a data block
// of the input, its pointers offsets into the block (or past it), reset, set up for play and
// destroyed; the marker list, the meter list and its definitions, the soldier, combat, shape and
// handle records are read only where they lie in the block (clang with libFuzzer only).
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/object_seams.h"
#include "resources/wad_data_view.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> g_block; // the package's data block
size_t g_size = 0;

struct Skeleton {};
Skeleton g_skeleton;

// Every marker made touches its joint and id, so a read past the list shows.
void* MarkerCreate(goGameObject*, int32_t joint, uint64_t id, uint32_t flags) {
    static volatile uint64_t sink;
    sink = sink + id + uint64_t(joint) + flags;
    return nullptr;
}

void Setup() {
    GoFuzz_Start();
    goCreatureSeamHooks hooks{};
    hooks.markerCreate = &MarkerCreate;
    goCreatureSeams_Install(&hooks);
    goObjectSeamHooks objectHooks{};
    // The handle joints: a few names are found, the rest not.
    objectHooks.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t) { return int32_t(hash % 5) - 1; };
    goObjectSeams_Install(&objectHooks);
    Creature_InstallDataView([](const void*) {
        return WadDataView{g_block.data(), g_block.data() + g_size};
    });
}

// A pointer field of the block: the input's value taken as an offset, which may lie past the
// block (the readers must refuse it), or null for 0.
template <class T> void Relocate(T** field) {
    uint64_t offset = 0;
    std::memcpy(&offset, field, sizeof offset);
    *field = offset == 0 ? nullptr : reinterpret_cast<T*>(g_block.data() + offset % (g_size + 64));
}
template <class T> void RelocateArray(dc::Array<T>* array) {
    T* data = array->Data();
    Relocate(&data);
    array->Set(data, array->Count());
}

goInstanceRecord Record() {
    goInstanceRecord r{};
    r.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
    std::strncpy(r.name, "CRT", sizeof r.name - 1);
    r.placement[0] = r.placement[4] = r.placement[8] = 1.0f;
    r.joint = -1;
    return r;
}

uint32_t Draw(void* context) {
    return (*static_cast<uint32_t*>(context))++;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (Setup(), true);
    (void)started;
    if (size < sizeof(dc::tCreature) || size > (1u << 14)) return 0;
    g_size = size;
    g_block.assign(size + 64, 0);
    std::memcpy(g_block.data(), data, size);
    auto* creature = reinterpret_cast<dc::tCreature*>(g_block.data());
    // The effects' records are read by the freeze states, not here.
    std::memset(&creature->FX, 0, sizeof creature->FX);
    Relocate(&creature->Soldier);
    Relocate(&creature->Combat);
    RelocateArray(&creature->Markers);
    RelocateArray(&creature->Meters);
    const WadDataView view{g_block.data(), g_block.data() + g_size};
    uint32_t meterCount = 0;
    if (dc::tMeterBase* const* meters = view.Elements(creature->Meters, &meterCount))
        for (uint32_t i = 0; i < meterCount; ++i) Relocate(const_cast<dc::tMeterBase**>(&meters[i]));
    if (auto* soldier = const_cast<dc::tSoldier*>(view.Record<dc::tSoldier>(creature->Soldier))) {
        Relocate(&soldier->DefaultStance);
        Relocate(&soldier->Handle);
        soldier->AttachmentList.Set(nullptr, 0);
    }

    const goInstanceRecord parm = Record();
    goGameObject object(reinterpret_cast<const svrClientParm*>(&parm), nullptr, nullptr);
    object.skeleton = reinterpret_cast<anmSkeleton*>(&g_skeleton); // only the joint hook reads it
    alignas(goSoldier) static unsigned char block[sizeof(goSoldier)];
    auto* body = new (block) goSoldier(&object, creature, true);
    uint32_t draws = data[0];
    goSoldierCreation creation;
    creation.random = &Draw;
    creation.randomContext = &draws;
    body->InitForPlay(1, creation);
    body->ResetToSpawn();
    body->Teleport(Mat44_Identity(), 0);
    goBody_Destroy(body, kGoDestroyInPlace);
    object.skeleton = nullptr;
    return 0;
}
