// Registration of the data types' script classes and of the "game" library.
#include "lua/lua_binding.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "lua/api/lua_ai_util.h"
#include "lua/api/lua_anim_driver_class.h"
#include "lua/api/lua_nav_obstacle.h"
#include "lua/api/lua_nav_path.h"
#include "lua/api/lua_sub_object_class.h"
#include "lua/lua_class.h"
#include "lua/lua_dc_pointer.h"

#include <cstring>

namespace {

// These are the three faces BindFaces tries for every data type row. A plain class has no entry,
// because plain is the kind a face falls back to when its type has no schema.
constexpr int32_t kFaces[] = {kLuaClassDcStruct, kLuaClassDcHandle, kLuaClassDcPointer};

// Every face gets its schema type and its kind.
void BindFaces() {
    for (const LuaDataTypeRow& row : g_LuaDataTypeRows) {
        // A negative index means the row has no schema type. Its descriptors still store that
        // index but become kLuaClassPlain, so a face kind goes together with a type index of 0 or
        // more.
        const int32_t schemaType = LuaDataTypes_SchemaType(row);
        for (int32_t face : kFaces) {
            LuaClassDesc* desc = LuaDataTypes_Find(row.name, face);
            // A type need not have all three faces, so a missing descriptor is skipped without a
            // message.
            if (desc == nullptr) continue;
            desc->m_typeIndex = schemaType;
            desc->m_kind = schemaType >= 0 ? face : kLuaClassPlain;
        }
    }
}

// Fills g_LuaDcClasses in step with g_LuaDcBoundTypes: slot i of one describes slot i of the
// other, so the two must keep the same order and length. A type that does not accept a struct gets
// a null structure on purpose. A class that was expected but not found also stays null, which is
// reported while the loop goes on.
void BindBoundTypes() {
    for (int32_t i = 0; i < kLuaDcBoundTypeCount; ++i) {
        const LuaDcBoundType& type = g_LuaDcBoundTypes[i];
        g_LuaDcClasses[i].pointer = LuaDataTypes_Find(type.name, kLuaClassDcPointer);
        g_LuaDcClasses[i].structure =
            type.acceptsStruct ? LuaDataTypes_Find(type.name, kLuaClassDcStruct) : nullptr;
        if (g_LuaDcClasses[i].pointer == nullptr ||
            (type.acceptsStruct && g_LuaDcClasses[i].structure == nullptr))
            tb::DebugPrintf("LuaRegisterSchemaClasses: '%s' lacks a class it is bound with\n", type.name);
    }
}

void AttachTypeTables() {
    for (const LuaDcTypeTables& tables : g_LuaDcTypeTables) {
        LuaClassDesc* structure = LuaDataTypes_Find(tables.name, kLuaClassDcStruct);
        LuaClassDesc* pointer = LuaDataTypes_Find(tables.name, kLuaClassDcPointer);
        // Both descriptors are needed before anything is attached. If one is missing the whole row
        // is skipped, so a type never ends up with its methods or enumerations on one face alone.
        if (structure == nullptr || pointer == nullptr) {
            tb::DebugPrintf("LuaRegisterSchemaClasses: '%s' has no struct or pointer class\n", tables.name);
            continue;
        }
        if (tables.functions != nullptr) LuaClass_AttachRows(structure, kLuaRowsFunctions, tables.functions);
        if (tables.methods != nullptr) {
            // The struct and pointer classes are given the same method rows, so a change to a row
            // in the table reaches both.
            LuaClass_AttachRows(structure, kLuaRowsMethods, tables.methods);
            LuaClass_AttachRows(pointer, kLuaRowsMethods, tables.methods);
        }
        // Unlike the function and method rows, the enumerations are assigned without a null test:
        // a row with no enumerations sets both classes' m_enums to null.
        structure->m_enums = tables.enums;
        pointer->m_enums = tables.enums;
    }
}

// Types nested in another are reached through the outer type's struct and pointer classes.
constinit LuaClassDesc* g_attachmentsChildren[3] = {};
// Room for three inner names times two faces, plus the closing null: 3 * 2 + 1 = 7. Adding a name
// to kCreatureFx needs two more slots here. The attachments array follows the same sum with one
// name: 1 * 2 + 1 = 3.
constinit LuaClassDesc* g_creatureFxChildren[7] = {};

// Collects the struct and pointer descriptors of each inner name into children and hangs that list
// on both faces of the outer type. The descriptors keep the pointer, so children must outlive
// them, and it must hold two slots per name plus one, since nothing here checks its size.
void AttachNested(const char* outer, const char* const* inner, LuaClassDesc** children) {
    int32_t n = 0;
    for (; *inner != nullptr; ++inner)
        for (int32_t face : {kLuaClassDcStruct, kLuaClassDcPointer})
            if (LuaClassDesc* desc = LuaDataTypes_Find(*inner, face)) children[n++] = desc;
    // Inner faces that were not found leave no gap, so the null closes the list right after the
    // last one found. Filling restarts at index 0 on each call, which makes a repeat produce the
    // same list.
    children[n] = nullptr;
    for (int32_t face : {kLuaClassDcStruct, kLuaClassDcPointer})
        if (LuaClassDesc* desc = LuaDataTypes_Find(outer, face)) desc->m_nestedClasses = children;
}

// The game library.
constexpr const char* kBuildNames[] = {"DEBUG", "GOLD_VERSION", "PLATFORM_PC", nullptr};
// Paired with kBuildNames by position: DEBUG is 0, GOLD_VERSION is 1 and PLATFORM_PC is 1. The
// names end with a null and the values do not, so a new name needs its value at the same place.
constexpr int64_t kBuildValues[] = {0, 1, 1};
constexpr LuaClassEnumEntry kGameEnums[] = {
    {StringHash64("build"), kBuildNames, kBuildValues},
    {0, nullptr, nullptr},
};

constinit LuaClassDesc* const kGameChildren[] = {
    &g_LuaClassAI,
    &g_LuaClassAIUtil,
    &g_LuaClassAnimDriver,
    &g_LuaClassAudio,
    &g_LuaClassBeam,
    &g_LuaClassBlackboard,
    &g_LuaClassBlender,
    &g_LuaClassBoat,
    &g_LuaClassBreakable,
    &g_LuaClassCamera,
    &g_LuaClassCameraTarget,
    &g_LuaClassCollisionType,
    &g_LuaClassCombat,
    &g_LuaClassCreature,
    &g_LuaClassFX,
    &g_LuaClassEncounters,
    &g_LuaClassGameObject,
    &g_LuaClassGroundType,
    &g_LuaClassLargeInteger,
    &g_LuaClassLevel,
    &g_LuaClassLoot,
    &g_LuaClassMap,
    &g_LuaClassMonitor,
    &g_LuaClassNavMesh,
    &g_LuaClassNavPath,
    &g_LuaClassPOI,
    &g_LuaClassPad,
    &g_LuaClassPhotoMode,
    &g_LuaClassPickup,
    &g_LuaClassPlayerCamera,
    &g_LuaClassPlayer,
    &g_LuaClassPrivateBlackboard,
    &g_LuaClassPuppeteer,
    &g_LuaClassQuestManager,
    &g_LuaClassRecipes,
    &g_LuaClassResources,
    &g_LuaClassSoundEmitter,
    &g_LuaClassSubObject,
    &g_LuaClassUI,
    &g_LuaClassWallets,
    &g_LuaClassWeapon,
    &g_LuaClassWorld,
    &g_LuaClassGlobalLookAtTarget,
    &g_LuaClassLookAtPriorityOverride,
    &g_LuaClassLookAtTarget,
    &g_LuaClassToken,
    &g_LuaClassCompass,
    &g_LuaClassInteractZone,
    &g_LuaClassInteract,
    &g_LuaClassCinematics,
    &g_LuaClassTraversePath,
    &g_LuaClassFxCurve,
    nullptr,
};
// 52 classes and the closing null make 53 entries. Adding or removing a class means changing this
// number too.
static_assert(std::size(kGameChildren) == 53, "the game library has 52 classes");

// The game library's classes whose boxes hold a record in place, and those holding a handle.
constinit LuaClassDesc* const kGameStructClasses[] = {
    &g_LuaClassFX,
    &g_LuaClassPOI,
    &g_LuaClassAnimDriver,
    &g_LuaClassBeam,
    &g_LuaClassBlackboard,
    &g_LuaClassBlender,
    &g_LuaClassGlobalLookAtTarget,
    &g_LuaClassInteractZone,
    &g_LuaClassLevel,
    &g_LuaClassLookAtPriorityOverride,
    &g_LuaClassLookAtTarget,
    &g_LuaClassMonitor,
    &g_LuaClassNavPath,
    &g_LuaClassPad,
    &g_LuaClassPrivateBlackboard,
    &g_LuaClassToken,
};
constinit LuaClassDesc* const kGameHandleClasses[] = {&g_LuaClassFxCurve, &g_LuaClassTraversePath,
                                                      &g_LuaClassSoundEmitter};

// The descriptors are globals that outlive a single Lua server, so their setup is done on the
// first call and later calls go straight to the linking.
constinit bool g_gameClassesAttached = false;

} // namespace

void LuaRegisterSchemaClasses() {
    BindFaces();
    LuaDataTypes_BindSchema();
    BindBoundTypes();
    AttachTypeTables();
    static constexpr const char* kHand[] = {"tHand", nullptr};
    static constexpr const char* kCreatureFx[] = {"tFreezeSystem", "tFreezable", "tLight", nullptr};
    AttachNested("tAttachments", kHand, g_attachmentsChildren);
    AttachNested("tCreatureFX", kCreatureFx, g_creatureFxChildren);
    g_LuaClassTweaks.m_enums = g_LuaTweaksEnums;
}

void LuaRegisterGameClasses() {
    if (!g_gameClassesAttached) {
        g_gameClassesAttached = true;
        LuaAIUtilClassInit();
        LuaAnimDriverClassInit();
        LuaSubObjectClassInit();
        LuaNavObstacleClassInit();
        LuaNavPathClassInit();
        // Derived classes take their base's kind (GameObject's handle kind, set with the engine
        // library) at this point; FX and POI hold structs.
        LuaClass_SetBase(&g_LuaClassCreature, &g_LuaClassGameObject);
        LuaClass_SetBase(&g_LuaClassBreakable, &g_LuaClassGameObject);
        LuaClass_SetBase(&g_LuaClassPOI, &g_LuaClassGameObject);
        LuaClass_SetBase(&g_LuaClassWeapon, &g_LuaClassGameObject);
        LuaClass_SetBase(&g_LuaClassFX, &g_LuaClassGameObject);
        // Creature must already have its own base here: a derived class takes the base's kind at
        // the moment of the call, so AI and Player get GameObject's kind by way of Creature.
        LuaClass_SetBase(&g_LuaClassAI, &g_LuaClassCreature);
        LuaClass_SetBase(&g_LuaClassPlayer, &g_LuaClassCreature);
        // Has to come after the LuaClass_SetBase calls. FX and POI take GameObject's kind there,
        // and this loop replaces it with the struct kind; in the opposite order they would end up
        // with the handle kind.
        for (LuaClassDesc* desc : kGameStructClasses) desc->m_kind = kLuaClassDcStruct;
        for (LuaClassDesc* desc : kGameHandleClasses) desc->m_kind = kLuaClassDcHandle;
        // A sound emitter's box reads the fields of its emitter's data.
        if (const LuaClassDesc* emitter = LuaDataTypes_Find("tSoundEmitter", kLuaClassDcHandle))
            g_LuaClassSoundEmitter.m_typeIndex = emitter->m_typeIndex;
        g_LuaClassGame.m_enums = kGameEnums;
        g_LuaClassGame.m_nestedClasses = kGameChildren;
    }
    // Stands outside the guard because linking is wanted on each call, even when the descriptors
    // were filled by an earlier one.
    LuaRootNamespaces_Link(&g_LuaClassGame);
}
