/*
 * Assembles the Lua class descriptor for "GameObject": its getter, setter and method tables, the
 * region enum, the metamethods and the hooks for copying, pickling and printing. Fixed name lists
 * say which names may exist, and row lists from the API modules bind functions to them.
 * LuaGameObjectClassInit fills and attaches the three tables once. Rows added earlier wait in a
 * per-table queue, while rows added later cause that one table to be rebuilt from all its lists.
 */
#include "lua/api/object/lua_game_object_class.h"

#include "core/system/assert.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/lua_blackboard_class.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_methods.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>

namespace {

// Every name of the class's tables, in the order they stand before sorting. Rows attach
// functions to these names; a name no row serves yet reads as nil.
constexpr const char* kAttributeNames[] = {
    "WorldPosition",   "WasSpawned",     "IsRefNode",
    "Spawner",         "Level",          "AnimTime",
    "AnimFrame",       "AnimLengthTime", "AnimLengthFrames",
    "AnimPercent",     "AnimPaused",     "MayaLuaTable",
    "Child",           "Children",       "Descendants",
    "Parent",          "SoundEmitters",  "LevelObjectScript",
    "LuaObjectScript", "DebugMarkerIDs",
};
// None of the row lists named in FillAndAttach serves this table, so its function has to come
// through LuaGameObjectClass_AddRows.
constexpr const char* kSettableNames[] = {"AnimSync"};
// Listing a name only permits it. Fill appends entries in the order of the row lists, so moving a
// name within this list does not change the filled table.
constexpr const char* kMethodNames[] = {
    // transform, spawn, hierarchy and destroy
    "SetWorldPosition",
    "SetLocalPosition",
    "SetWorldFacing",
    "SetWorldOrientation",
    "SetWorldTransform",
    "GetBoundingSphere",
    "SpawnGameObject",
    "SpawnProp",
    "SpawnWildlife",
    "Destroy",
    "AddChild",
    "Unparent",
    "ClonePose",
    "GetParentGameObjectForSpawnedGameObject",
    "IsDescendantDynamicallyParentedTo",
    // buffs, markers, effect channels, save flags and scale
    "AddBuff",
    "RemoveBuff",
    "AddMarker",
    "AddMarkerPointTest",
    "RemoveMarker",
    "HasMarker",
    "SetSaveRequired",
    "ClearSaveRequired",
    "SetInhibitSave",
    "ClearInhibitSave",
    "InhibitSaveRecursive",
    "SetScale",
    "SetEmissiveScale",
    "HasHitFlag",
    "SetMud",
    "SetSnow",
    "SetBlood",
    "SetFire",
    "SetFrost",
    "SetWetness",
    "SetPoison",
    "SetCurse",
    "AddMud",
    "AddSnow",
    "AddBlood",
    "AddFire",
    "AddFrost",
    "AddWetness",
    "AddPoison",
    "AddCurse",
    // props, chained objects, ziplines, mimicking, throwable targets and kind queries
    "RegisterAsProp",
    "PropEnable",
    "PropDisable",
    "RegisterAsChainedObject",
    "ChainedObjectDrop",
    "RegisterAsZipline",
    "SetZiplineStartAndEnd",
    "StartMimicking",
    "StopMimicking",
    "SetCharacterConfig",
    "AddZoomSnap",
    "RemoveZoomSnap",
    "AddAimAssist",
    "RemoveAimAssist",
    "AddThrowableTarget",
    "RemoveThrowableTarget",
    "GetCreature",
    "GetPassive",
    "IsEffect",
    "IsAxeEmbedded",
    "GetEffectObjectCreator",
    "GetTraversePath",
    "GetDebugPath",
    // zones
    "IsInsideEntityZone",
    "InsideZone",
    "GetRandomPointInZone",
    "GetClosestPointInZone",
    "IterateCurrentZones",
    // blackboards, joints, lookup and visibility
    "SetBlackboardSize",
    "GetPrivateBlackboard",
    "GetBlackboard",
    "GetPickledBlackboard",
    "UnpickleBlackboard",
    "ShowJoint",
    "HideJoint",
    "SetJointDirection",
    "FindSingleSoundEmitterByName",
    "FindSingleGOByName",
    "FindGOsByName",
    "Show",
    "Hide",
    "IsModelShown",
    "ShowBreakable",
    "HideBreakable",
    // animation and materials
    "PlayAnimToFrame",
    "PlayAnimToTime",
    "PlayAnimToPercent",
    "PlayAnimToEnd",
    "PlayAnimOscillate",
    "PlayAnimCycle",
    "SetAnimRate",
    "StartAnim",
    "StartAnimation",
    "PauseAnim",
    "UnpauseAnim",
    "StartMaterialAnim",
    "JumpAnimToFrame",
    "JumpAnimToTime",
    "JumpAnimToPercent",
    "OnAnimDone",
    "ClearAllAnimCallbacks",
    "PlayAnimationToFrame",
    "PlayAnimationToTime",
    "PlayAnimationToPercent",
    "PlayAnimationToEnd",
    "PlayAnimationOscillate",
    "PlayAnimationCycle",
    "SetAnimationRate",
    "SetAnimationAtFrame",
    "PauseAnimation",
    "UnpauseAnimation",
    "PauseAnimationAllowTween",
    "UnpauseAnimationAllowTween",
    "JumpAnimationToFrame",
    "JumpAnimationToTime",
    "JumpAnimationToPercent",
    "OnAnimationDone",
    "ClearAllAnimationCallbacks",
    "GetAnimationName",
    "GetPrimaryAnimationName",
    "GetAnimDriver",
    "GetMaterialEntry",
    "FindMaterialEntry",
    "SetMaterialSwap",
    "CheckMaterialFullyStreamed",
    "RequestLoadHighMips",
    // Lua table attributes
    "IterateLuaTables",
    "GetLuaTableAttribute",
    "FindLuaTableAttribute",
    "GetLuaTableAttributes",
    "GetSpawnSequenceInfoFromLuaTableAttr",
    // queries, joints, visibility and script calls
    "GetName",
    "GetDebugName",
    "IsCreature",
    "IsBreakable",
    "GetBreakable",
    "GetWorldPosition",
    "GetJointIndex",
    "FindJointIndex",
    "GetWorldJointPosition",
    "GetWorldJointForward",
    "GetWorldJointLeft",
    "GetWorldJointUp",
    "GetWorldForward",
    "GetWorldLeft",
    "GetWorldUp",
    "ShowModel",
    "HideModel",
    "ShowNavObstacle",
    "HideNavObstacle",
    "ShowTraversePath",
    "HideTraversePath",
    "ShowTraverseLink",
    "HideTraverseLink",
    "ShowCollision",
    "HideCollision",
    "ShowCameraVolume",
    "HideCameraVolume",
    "ShowLua",
    "HideLua",
    "ShowSoundEmitterVolume",
    "HideSoundEmitterVolume",
    "ShowTriggerVolume",
    "HideTriggerVolume",
    "ShowEntityVolume",
    "HideEntityVolume",
    "ShowLights",
    "HideLights",
    "ShowCameraTargets",
    "HideCameraTargets",
    "ShowParticles",
    "HideParticles",
    "ShowParticleEmitter",
    "HideParticleEmitter",
    "ShowAudio",
    "HideAudio",
    "ShowBehaviors",
    "HideBehaviors",
    "ShowScripts",
    "HideScripts",
    "ShowPhysics",
    "HidePhysics",
    "CallScript",
};
// The same constants size the function tables below, so a name list and its constant must change
// together or the build stops.
static_assert(std::size(kAttributeNames) == kLuaGameObjectAttributeCount);
static_assert(std::size(kSettableNames) == kLuaGameObjectSettableCount);
static_assert(std::size(kMethodNames) == kLuaGameObjectMethodCount);

// Lookups go by the case-sensitive name hash: within a table no two names may share one, and
// none may hash to 0 (the end of a table).
template <size_t N> constexpr bool HashesAreDistinct(const char* const (&names)[N]) {
    // Each pair is compared once, which for the 20 attribute names is at most 190 comparisons, all
    // made by the compiler. A clash therefore stops the build instead of making one name answer
    // for another at run time.
    uint64_t hashes[N] = {};
    for (size_t i = 0; i < N; ++i) hashes[i] = StringHash64(names[i]);
    for (size_t i = 0; i < N; ++i) {
        if (hashes[i] == 0) return false;
        for (size_t j = i + 1; j < N; ++j)
            if (hashes[j] == hashes[i]) return false;
    }
    return true;
}
static_assert(HashesAreDistinct(kAttributeNames));
static_assert(HashesAreDistinct(kSettableNames));
static_assert(HashesAreDistinct(kMethodNames));

// Names and values are paired by position: "kHead" is entry 5 and takes kRegionValues[5], which is
// 5. A name inserted in the middle shifts the pairing of all later ones. The null ends the list
// and has no value of its own.
constexpr const char* kRegionNames[] = {"kRegionNone",
                                        "kRightBackLeg",
                                        "kLeftBackLeg",
                                        "kRightBack",
                                        "kLeftBack",
                                        "kHead",
                                        "kRightBackUpperArm",
                                        "kRightBackLowerArm",
                                        "kLeftBackUpperArm",
                                        "kLeftBackLowerArm",
                                        "kLeftFrontLeg",
                                        "kRightFrontLeg",
                                        "kLeftChest",
                                        "kRightChest",
                                        "kLeftFrontUpperArm",
                                        "kLeftFrontLowerArm",
                                        "kRightFrontUpperArm",
                                        "kRightFrontLowerArm",
                                        "kWeapon",
                                        "kSnowfall",
                                        "kMud",
                                        "kFrontAbdomen",
                                        "kBackAbdomen",
                                        nullptr};
constexpr int64_t kRegionValues[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                     12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
// 23 regions plus the closing null make 24 names against 23 values.
static_assert(std::size(kRegionNames) == 24 && std::size(kRegionValues) == 23);
constexpr LuaClassEnumEntry kEnums[] = {
    {StringHash64("eRegionId"), kRegionNames, kRegionValues},
    {0, nullptr, nullptr},
};

// __eq gives true only for a live object, so two boxes whose objects are gone compare as unequal
// although both resolve to null. __isnil resolves without asking the "FX" resolver, which is the
// one that may raise. The null name ends the list.
constexpr LuaClassMetamethodEntry kMetamethods[] = {
    {"__eq", &LuaGameObject_Equal},
    {"__isnil", &LuaGameObject_IsNil},
    {nullptr, nullptr},
};

// The attached tables: one row per served name and the terminator.
constinit LuaClassFunctionEntry g_getters[kLuaGameObjectAttributeCount + 1] = {};
// With one settable name this has two entries, the second kept for the terminator. Zero
// initialisation makes entry 0 a terminator, so an unfilled table reads as empty.
constinit LuaClassFunctionEntry g_setters[kLuaGameObjectSettableCount + 1] = {};
constinit LuaClassFunctionEntry g_methods[kLuaGameObjectMethodCount + 1] = {};
// Becomes true once all three tables are attached, and tells LuaGameObjectClass_AddRows whether to
// queue a list or also rebuild the table.
constinit bool g_ready = false;

// The row lists later modules hand in, per table (getters, setters, methods).
struct ExtraRows {
    // A span holds just an address and a length. The rows behind it must stay alive, because each
    // rebuild of the table reads them again.
    std::span<const LuaGameObjectRow> lists[8];
    uint32_t count = 0;
};
// Indexed 0 for getters, 1 for setters and 2 for methods, always through ExtraOf.
ExtraRows g_extra[3];

ExtraRows& ExtraOf(eLuaClassRows table) {
    // Any value other than getters or setters lands on the method lists, matching the final else
    // of FillAndAttach.
    return g_extra[table == kLuaRowsGetters ? 0 : table == kLuaRowsSetters ? 1 : 2];
}

// Builds a table from the start out of the class's own row lists followed by the added ones. The
// names parameter has N - 1 entries, so the compiler accepts only a table with exactly one entry
// more than there are names, which is the room for the terminator.
template <size_t N>
void Fill(LuaClassFunctionEntry (&table)[N], const char* const (&names)[N - 1],
          std::initializer_list<std::span<const LuaGameObjectRow>> own, const ExtraRows& extra) {
    uint32_t count = 0;
    // Sixteen is enough for the largest case here: five lists of the method table plus eight added
    // ones make 13.
    std::span<const LuaGameObjectRow> modules[16];
    uint32_t moduleCount = 0;
    // The class's own lists go first, and the first row for a name wins, so an added list cannot
    // replace a function that is already served.
    for (std::span<const LuaGameObjectRow> rows : own)
        if (moduleCount < std::size(modules)) modules[moduleCount++] = rows;
    for (uint32_t i = 0; i < extra.count && moduleCount < std::size(modules); ++i)
        modules[moduleCount++] = extra.lists[i];
    for (std::span<const LuaGameObjectRow> rows : std::span(modules, moduleCount)) {
        for (const LuaGameObjectRow& row : rows) {
            // The match is by exact, case-sensitive text. The table then stores the pointer from
            // the name list, not the row's own string.
            const char* const* name = std::find_if(std::begin(names), std::end(names), [&](const char* n) {
                return std::strcmp(n, row.name) == 0;
            });
            TB_ASSERT(name != std::end(names) && row.function != nullptr, "\"%s\" is no row of GameObject",
                      row.name);
            // Repeats the asserted condition as a plain branch, so if execution continues past the
            // assertion, the bad row is skipped and the remaining rows are still entered.
            if (name == std::end(names) || row.function == nullptr) continue;
            const uint64_t hash = StringHash64(*name);
            bool taken = false;
            // Comparing hashes is as good as comparing names here, since the static assertions
            // above rule out two names of one table sharing a hash.
            for (uint32_t i = 0; i < count; ++i) taken = taken || table[i].hash == hash;
            TB_ASSERT(!taken, "GameObject's \"%s\" has two rows", row.name);
            if (!taken && count < N - 1) table[count++] = {hash, *name, row.function};
        }
    }
    // Entries are packed without gaps, so the terminator follows the last served name. With three
    // rows entered it stands at index 3, and names without a row are simply absent.
    table[count] = {0, nullptr, nullptr};
}

} // namespace

namespace {

// Refills the whole table in place and attaches it again, so it serves both the first set-up and
// later additions.
void FillAndAttach(eLuaClassRows table) {
    // The modules of this library that serve the class; a later one adds its rows here, or
    // through LuaGameObjectClass_AddRows.
    if (table == kLuaRowsGetters) {
        Fill(g_getters, kAttributeNames,
             {LuaGameObject_QueryAttributeRows(), LuaGameObject_HierarchyAttributeRows(),
              LuaGameObject_MarkAttributeRows()},
             ExtraOf(table));
        LuaClass_AttachRows(&g_LuaClassGameObject, kLuaRowsGetters, g_getters);
    } else if (table == kLuaRowsSetters) {
        // With no added list this attaches a table that holds only the terminator.
        Fill(g_setters, kSettableNames, {}, ExtraOf(table));
        LuaClass_AttachRows(&g_LuaClassGameObject, kLuaRowsSetters, g_setters);
    } else {
        Fill(g_methods, kMethodNames,
             {LuaGameObject_QueryMethodRows(), LuaGameObject_PlacementMethodRows(),
              LuaGameObject_HierarchyMethodRows(), LuaGameObject_MarkMethodRows(),
              LuaGameObject_SpawnMethodRows()},
             ExtraOf(table));
        LuaClass_AttachRows(&g_LuaClassGameObject, kLuaRowsMethods, g_methods);
    }
}

} // namespace

// May be called before or after LuaGameObjectClassInit. Up to eight lists are kept per table, and
// once that many are held a further one is dropped after the assertion.
void LuaGameObjectClass_AddRows(eLuaClassRows table, std::span<const LuaGameObjectRow> rows) {
    ExtraRows& extra = ExtraOf(table);
    for (uint32_t i = 0; i < extra.count; ++i)
        if (extra.lists[i].data() == rows.data()) return; // handed in already
    TB_ASSERT(extra.count < std::size(extra.lists), "GameObject takes at most 8 row lists per table");
    if (extra.count >= std::size(extra.lists)) return;
    extra.lists[extra.count++] = rows;
    // Runs after the list is stored, so the rebuild includes it. Before initialisation the list
    // just waits, and LuaGameObjectClassInit picks it up.
    if (g_ready) FillAndAttach(table);
}

void LuaGameObjectClassInit() {
    // Makes repeated calls harmless, for instance from a test fixture that initialises the class
    // before each test.
    if (g_ready) return;
    FillAndAttach(kLuaRowsGetters);
    FillAndAttach(kLuaRowsSetters);
    FillAndAttach(kLuaRowsMethods);
    g_LuaClassGameObject.m_enums = kEnums;
    g_LuaClassGameObject.m_metamethods = kMetamethods;
    g_LuaClassGameObject.m_transfer = &LuaGameObject_TransferValue;
    // Writing stores the boxed id without looking the object up. Reading does the lookup, so a
    // reference whose object is no longer found comes back as nil rather than as an error.
    g_LuaClassGameObject.m_pickle = &LuaGameObject_WriteId;
    g_LuaClassGameObject.m_unpickle = &LuaGameObject_ReadId;
    // Both printing hooks share one function, which gives text such as GameObject 'name'. Longer
    // text is cut to the buffer: with a capacity of 8 the reported length is at most 7.
    g_LuaClassGameObject.m_toString = &LuaGameObject_Describe;
    g_LuaClassGameObject.m_toStringDebugger = &LuaGameObject_Describe;
    LuaBlackboardClassInit(); // the boxes GetPrivateBlackboard hands out
    g_ready = true;
}

bool LuaGameObjectClassReady() {
    return g_ready;
}

// Answers from the name lists, not from the attached tables, so a name counts even while no row
// serves it and before initialisation. "AnimSync" is a setter name, for example, but not a getter
// name. The name must not be null, as it goes straight to strcmp.
bool LuaGameObjectClass_IsName(eLuaClassRows table, const char* name) {
    // The parameter is generic because the three lists are arrays of different lengths, and taking
    // them by reference keeps the length for the loop.
    auto in = [&](const auto& names) {
        for (const char* n : names)
            if (std::strcmp(n, name) == 0) return true;
        return false;
    };
    switch (table) {
    case kLuaRowsGetters:
        return in(kAttributeNames);
    case kLuaRowsSetters:
        return in(kSettableNames);
    case kLuaRowsMethods:
        return in(kMethodNames);
    default:
        return false;
    }
}
