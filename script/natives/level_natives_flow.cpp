// Game-flow natives: the checkpoint request of a level entity and the save slots' header
// questions. The save data owns the slot table and the pending request; the package table
// (the app's streaming tables) gives a package's index through the hook it installs.
#include "platform/save/save_data.h"
#include "save/save_game.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"

#include <cstdio>
#include <iterator>

namespace {

LevelNativeFlowHooks g_flowHooks{};
LevelNativeCheckpointBook g_checkpoint{};
char g_playTime[32];
char g_title[sizeof(SaveSlotHeader::title) + 1];

bool PlayerAlive() {
    return g_flowHooks.playerAlive != nullptr && g_flowHooks.playerAlive();
}

EntityClient* CheckpointCaller(const sliInterpreter* interp) {
    if (!Native_IsLevelHost(interp)) return nullptr;
    if (const bhvrExprContext* context = NativeContext(interp))
        return const_cast<EntityClient*>(static_cast<const EntityClient*>(context->entity));
    return Entity_CurrentEntity();
}

int32_t NCheckPoint(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    EntityClient* entity = CheckpointCaller(interp);
    if (entity == nullptr || !PlayerAlive()) return kSliInt;
    const float now = Entity_GetClock();
    if (now - g_checkpoint.referenceTime < 1.0f) return kSliInt;
    if (entity == g_checkpoint.lastEntity && SaveGame_Bookkeeping().lastCheckpointTime > now - 5.0f)
        return kSliInt;
    g_checkpoint.lastEntity = entity;
    const EntityContext* context = Entity_GetContext(entity);
    const char* package = context != nullptr ? Entity_PackageName(context->ownerPackage) : nullptr;
    int32_t index = -1;
    if (package != nullptr && g_flowHooks.packageIndex != nullptr)
        index = g_flowHooks.packageIndex(package);
    else
        LevelNatives_ReportUnbuilt(eLevelNativeFamily::kGameFlow);
    // The save data takes it only while no checkpoint is pending.
    SaveData_RequestCheckpoint(NativeArgs(interp).Int(0), index, 1);
    return kSliInt;
}

// A slot outside the table reads as no save.
bool InTable(int32_t slot) {
    return slot >= 0 && slot < SaveData_GetSlotCount();
}

int32_t NIsSlotValid(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t slot = NativeArgs(interp).Int(0);
    if (!SaveData_SlotTableLoaded()) return NativeBoolResult(result, false);
    if (slot < 0) return NativeBoolResult(result, SaveGame_CheckpointAvailable());
    return NativeBoolResult(result, SaveData_IsSlotValid(slot));
}

int32_t NGetSlotPlayTime(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t slot = NativeArgs(interp).Int(0);
    if (!InTable(slot) || !SaveData_SlotTableLoaded()) return kSliString;
    LevelNatives_FormatPlayTime(static_cast<uint32_t>(SaveData_SlotHeaderAt(slot).playTime), g_playTime);
    *result = reinterpret_cast<uintptr_t>(g_playTime);
    return kSliString;
}

int32_t NGetSlotTitle(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t slot = NativeArgs(interp).Int(0);
    SaveSlotHeader header{};
    if (!InTable(slot) || !SaveData_GetSlotHeader(slot, &header)) return kSliString;
    std::snprintf(g_title, sizeof g_title, "%.*s", static_cast<int>(sizeof header.title), header.title);
    *result = reinterpret_cast<uintptr_t>(g_title);
    return kSliString;
}

int32_t NGetLatestSlot(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    int32_t slots[kSaveSlotCount];
    const int32_t n = SaveData_SlotTableLoaded() ? SaveData_ListSlots(false, slots) : 0;
    return NativeIntResult(result, n > 0 ? slots[0] : -1);
}

int32_t NGetCurrentSlot(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    return NativeIntResult(result, SaveData_GetCurrentSlot());
}
int32_t NSetCurrentSlot(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    SaveData_SetCurrentSlot(NativeArgs(interp).Int(0));
    return kSliInt;
}

const sliNativeEntry g_flowBodies[] = {
    {"CheckPoint", &NCheckPoint, "i_...", 0},         {"IsSlotValid", &NIsSlotValid, "b_i", 0},
    {"GetSlotPlayTime", &NGetSlotPlayTime, "s_i", 0}, {"GetSlotTitle", &NGetSlotTitle, "s_i", 0},
    {"GetLatestSlot", &NGetLatestSlot, "i", 0},       {"GetCurrentSlot", &NGetCurrentSlot, "i", 0},
    {"SetCurrentSlot", &NSetCurrentSlot, "i_i", 0},
};

} // namespace

const sliNativeEntry* LevelNatives_FlowBodies(size_t* count) {
    *count = std::size(g_flowBodies);
    return g_flowBodies;
}

void LevelNatives_SetFlowHooks(const LevelNativeFlowHooks& hooks) {
    g_flowHooks = hooks;
}

LevelNativeCheckpointBook& LevelNatives_CheckpointBook() {
    return g_checkpoint;
}

void LevelNatives_FormatPlayTime(uint32_t seconds, char (&out)[32]) {
    std::snprintf(out, sizeof out, "%u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}
