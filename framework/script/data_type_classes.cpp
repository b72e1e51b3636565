/*
 * Gives scripts their descriptors for the schema's data types. Each row of a constant table names
 * a type and the faces it has, and a compile-time pass spreads the rows into a flat entry list
 * that sets the order of a parallel block of static descriptors. Registration enters that block
 * once, after the code-side classes, so table order decides the type ids. Binding then looks up
 * each row's schema type and hands it the row's handle and pointer descriptors. Entries and
 * descriptors share one index, which the lookups rely on.
 */
#include "framework/script/data_type_classes.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// Short names that keep the rows below readable. BuildEntries compares these values whole, so a
// row holds exactly one of them and not a mix of bits.
constexpr uint8_t kThreeFaces = kLuaFacesThree;
constexpr uint8_t kStructPointer = kLuaFacesStructPointer;
constexpr uint8_t kHandlePointer = kLuaFacesHandlePointer;

} // namespace

// Columns are the Lua name, the schema name and the faces. A null schema name means both names are
// the same; it is filled in for nested types, whose Lua name drops the scope, and for tSmLight,
// known to the schema as tTbLight. Row order fixes descriptor order, so a row inserted in the
// middle moves the type ids of all that follow. The rows make 42 struct-pointer, 90 handle-pointer
// and 4 three-face types, giving 84 + 180 + 12 = 276 descriptors.
constexpr LuaDataTypeRow g_LuaDataTypeRows[kLuaDataTypeNameCount] = {
    {"tRGBA16", nullptr, kStructPointer},
    {"tColor", nullptr, kThreeFaces},
    {"tVector3", nullptr, kThreeFaces},
    {"tVector3F", nullptr, kHandlePointer},
    {"tImpulse", nullptr, kStructPointer},
    {"tTween", nullptr, kThreeFaces},
    {"tJointRef", nullptr, kHandlePointer},
    {"tInputPlug", nullptr, kHandlePointer},
    {"tAnimNode", nullptr, kHandlePointer},
    {"tDriverBank", nullptr, kHandlePointer},
    {"tMaterialDriver", nullptr, kHandlePointer},
    {"tRBFNode", nullptr, kHandlePointer},
    {"tBlendSample", nullptr, kHandlePointer},
    {"tPoseReader", nullptr, kHandlePointer},
    {"tMultiTrigger", nullptr, kHandlePointer},
    {"tDistanceNode", nullptr, kHandlePointer},
    {"tTransformAttrNode", nullptr, kHandlePointer},
    {"tTransformDriver", nullptr, kHandlePointer},
    {"tSoundGraph", nullptr, kHandlePointer},
    {"tSoundPosition", nullptr, kHandlePointer},
    {"tSoundEmitter", nullptr, kHandlePointer},
    {"tSoundRegion", nullptr, kHandlePointer},
    {"tSoundPortal", nullptr, kHandlePointer},
    {"tLightingEnvironment", nullptr, kHandlePointer},
    {"tShadows", nullptr, kHandlePointer},
    {"tSSAndCapsuleAO", nullptr, kHandlePointer},
    {"tExposure", nullptr, kHandlePointer},
    {"tColorCorrection", nullptr, kHandlePointer},
    {"tLevelsRange", "tColorCorrection::tLevelsRange", kHandlePointer},
    {"tColorBalance", "tColorCorrection::tColorBalance", kHandlePointer},
    {"tVignette", nullptr, kHandlePointer},
    {"tMotionBlur", nullptr, kHandlePointer},
    {"tFilmGrain", nullptr, kHandlePointer},
    {"tBloom", nullptr, kHandlePointer},
    {"tFog", nullptr, kHandlePointer},
    {"tVolumetricFog", nullptr, kHandlePointer},
    {"tVolumetricScattering", nullptr, kHandlePointer},
    {"tScreenspaceReflections", nullptr, kHandlePointer},
    {"tSpriteLensFlare", nullptr, kHandlePointer},
    {"tSmLight", "tTbLight", kHandlePointer},
    {"tLightCategories", nullptr, kHandlePointer},
    {"tCubemapRegion", nullptr, kHandlePointer},
    {"tGIVolume", nullptr, kHandlePointer},
    {"tMirrorShadowRegion", nullptr, kHandlePointer},
    {"tVolumetricFogDensityMap", nullptr, kHandlePointer},
    {"tCameraNearFar", nullptr, kHandlePointer},
    {"tWeaponAttach", nullptr, kHandlePointer},
    {"tCameraTarget", nullptr, kHandlePointer},
    {"tCameraRecenter", nullptr, kHandlePointer},
    {"tCameraControl", nullptr, kHandlePointer},
    {"tCameraFollow", nullptr, kHandlePointer},
    {"tCameraControlConstraints", nullptr, kHandlePointer},
    {"tPosition", nullptr, kThreeFaces},
    {"tCamera", nullptr, kStructPointer},
    {"tScreenBounds", nullptr, kHandlePointer},
    {"tDynamicCamera", nullptr, kHandlePointer},
    {"tStrafeAssistFrame", nullptr, kHandlePointer},
    {"tPitchAdjust", nullptr, kHandlePointer},
    {"tCameraRail", nullptr, kHandlePointer},
    {"tPlayerCamera", nullptr, kHandlePointer},
    {"tLimitedVector3F", nullptr, kHandlePointer},
    {"tVehicleCameraSet", nullptr, kHandlePointer},
    {"tVehicleCamera", nullptr, kHandlePointer},
    {"tPhysicsCustomClient", nullptr, kHandlePointer},
    {"tIkFeetProperties", nullptr, kHandlePointer},
    {"tIkHandsProperties", nullptr, kHandlePointer},
    {"tProceduralCreatureAnimation", nullptr, kHandlePointer},
    {"tTraversePath", nullptr, kHandlePointer},
    {"tSplineCurve", nullptr, kHandlePointer},
    {"tNavObstacle", nullptr, kHandlePointer},
    {"tTraverseLink", nullptr, kHandlePointer},
    {"tAnnotation", nullptr, kHandlePointer},
    {"tAutomaticWetnessFromHeight", nullptr, kHandlePointer},
    {"tDecal", nullptr, kHandlePointer},
    {"tPhysicsRigidBody", nullptr, kHandlePointer},
    {"tPhysicsCollisionBox", nullptr, kHandlePointer},
    {"tPhysicsCollisionSphere", nullptr, kHandlePointer},
    {"tPhysicsCollisionCapsule", nullptr, kHandlePointer},
    {"tPhysicsCollisionCylinder", nullptr, kHandlePointer},
    {"tWindVolume", nullptr, kHandlePointer},
    {"tWindMotor", nullptr, kHandlePointer},
    {"tWindRegion", nullptr, kHandlePointer},
    {"tEntity", nullptr, kHandlePointer},
    {"tCollisionEntity", nullptr, kStructPointer},
    {"tCollisionAttributes", nullptr, kHandlePointer},
    {"tWindLeaves", nullptr, kHandlePointer},
    {"tParticleEmitter", nullptr, kHandlePointer},
    {"tParticleCurveRamp", nullptr, kHandlePointer},
    {"tParticleColourRamp", nullptr, kHandlePointer},
    {"tParticleField", nullptr, kHandlePointer},
    {"tParticleSystem", nullptr, kHandlePointer},
    {"tCustomRT", nullptr, kHandlePointer},
    {"tPreStream", nullptr, kHandlePointer},
    {"tLODSphere", nullptr, kHandlePointer},
    {"tAmbientWind", nullptr, kHandlePointer},
    {"tParticleSettings", nullptr, kHandlePointer},
    {"tTextObject", nullptr, kHandlePointer},
    {"tTextBox", nullptr, kHandlePointer},
    {"tIgnoreFlags", nullptr, kStructPointer},
    {"tEnvironmentEvent", nullptr, kStructPointer},
    {"tMFXSwitches", nullptr, kStructPointer},
    {"tModFloat", nullptr, kStructPointer},
    {"tTargetingParameters", nullptr, kStructPointer},
    {"tPlayFX", nullptr, kStructPointer},
    {"tPlayFXList", nullptr, kStructPointer},
    {"tMeterBase", nullptr, kStructPointer},
    {"tCreatureFX", nullptr, kStructPointer},
    {"tFreezeSystem", "tCreatureFX::tFreezeSystem", kStructPointer},
    {"tFreezable", "tCreatureFX::tFreezable", kStructPointer},
    {"tLight", "tCreatureFX::tLight", kStructPointer},
    {"tImpulseAwayVector", nullptr, kStructPointer},
    {"tCollision", nullptr, kStructPointer},
    {"tArrow", nullptr, kStructPointer},
    {"tThrowOutStatus", nullptr, kStructPointer},
    {"tQuestUiMessage", nullptr, kStructPointer},
    {"tActionSetBoatDockingState", nullptr, kStructPointer},
    {"tDeathParameters", nullptr, kStructPointer},
    {"tActionStatsBuffAdd", nullptr, kStructPointer},
    {"tActionBeamAttack", nullptr, kStructPointer},
    {"tActionBeamAttackChasePlayer", nullptr, kStructPointer},
    {"tActionCamera", nullptr, kStructPointer},
    {"tMapCamera", nullptr, kStructPointer},
    {"tAttachments", nullptr, kStructPointer},
    {"tHand", "tAttachments::tHand", kStructPointer},
    {"SlashWoundSet", nullptr, kStructPointer},
    {"BinaryDecalSet", nullptr, kStructPointer},
    {"tRagdollParameterGroup", nullptr, kStructPointer},
    {"tCreatureRagdollParameters", nullptr, kStructPointer},
    {"tSoldier", nullptr, kStructPointer},
    {"tCreatureJoints", nullptr, kStructPointer},
    {"tCreature", nullptr, kStructPointer},
    {"tRefreshCooldown", nullptr, kStructPointer},
    {"tBranchBase", nullptr, kStructPointer},
    {"tBranch", nullptr, kStructPointer},
    {"tBranchLuaDecision", nullptr, kStructPointer},
    {"tMoveCollection", nullptr, kStructPointer},
};

namespace {

// Ties one descriptor position to its row in g_LuaDataTypeRows and to the face it stands for.
struct Entry {
    int16_t row;
    int8_t face; // eLuaClassKind
};

// Spreads the rows in the order struct, handle, pointer, leaving out the face a row lacks. tRGBA16
// takes positions 0 and 1 (struct, pointer), tColor 2 to 4 (all three), tVector3 5 to 7, and
// tVector3F 8 and 9 (handle, pointer).
constexpr std::array<Entry, kLuaDataTypeClassCount> BuildEntries() {
    std::array<Entry, kLuaDataTypeClassCount> entries{};
    int32_t n = 0;
    for (int16_t row = 0; row < kLuaDataTypeNameCount; ++row) {
        const uint8_t faces = g_LuaDataTypeRows[row].faces;
        // Asks which face is missing instead of which are present, so a three-face row passes both
        // tests. The pointer face below has no test because each row has one.
        if (faces != kLuaFacesHandlePointer) entries[n++] = {row, kLuaClassDcStruct};
        if (faces != kLuaFacesStructPointer) entries[n++] = {row, kLuaClassDcHandle};
        entries[n++] = {row, kLuaClassDcPointer};
    }
    return entries;
}

// Evaluated at compile time, so rows that yield more entries than kLuaDataTypeClassCount stop the
// build with an out-of-range write.
constexpr std::array<Entry, kLuaDataTypeClassCount> kEntries = BuildEntries();
// Catches the opposite case: with too few entries the tail stays zeroed and its last element names
// row 0 instead of the final row. Changing rows or faces means updating the counts in the header
// as well.
static_assert(kEntries[kLuaDataTypeClassCount - 1].row == kLuaDataTypeNameCount - 1 &&
                  kEntries[kLuaDataTypeClassCount - 1].face == kLuaClassDcPointer,
              "the faces add up to 276 descriptors");

// Holds one descriptor for each index in the pack. The expansion constructs each element in place
// from its entry's Lua name, which gives a plain array although every element needs its own
// constructor argument. Faces of the same type share a name and differ only by position.
template <size_t... I> struct DescriptorBlock {
    LuaClassDesc descs[sizeof...(I)] = {
        LuaClassDesc(g_LuaDataTypeRows[kEntries[I].row].name, LuaClassDescUnregistered{})...};
};

// Declared without a body because only decltype uses it, to turn an index sequence into the pack
// that DescriptorBlock needs.
template <size_t... I> constexpr DescriptorBlock<I...> MakeBlock(std::index_sequence<I...>);
using Block = decltype(MakeBlock(std::make_index_sequence<kLuaDataTypeClassCount>{}));

// constinit makes the build fail if the block would need run-time construction, so the descriptors
// exist before any dynamic initialiser runs. They are not const, because registration takes them
// by mutable pointer.
constinit Block g_descriptors{};
constinit bool g_registered = false;

} // namespace

// Must run after LuaCodeSideClasses_Register, which takes ids 0 to 63; position 0 here then
// becomes id 64. The flag makes repeat calls harmless, but it is a plain bool, so calls belong on
// one thread.
void LuaDataTypes_Register() {
    if (g_registered) return;
    g_registered = true;
    for (LuaClassDesc& desc : g_descriptors.descs) LuaClass_Register(&desc);
}

// Takes a position within this block, not a type id: at start-up, id 66 is position 2, the struct
// face of tColor. Positions outside 0 to 275 give null.
LuaClassDesc* LuaDataTypes_At(int32_t position) {
    if (position < 0 || position >= kLuaDataTypeClassCount) return nullptr;
    return &g_descriptors.descs[position];
}

// Linear search by Lua name and face, so nested types go by their short name, "tHand" and not
// "tAttachments::tHand". A known type without the requested face also gives null: "tCamera" has no
// handle descriptor.
LuaClassDesc* LuaDataTypes_Find(const char* name, int32_t face) {
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < kLuaDataTypeClassCount; ++i)
        if (kEntries[i].face == face && std::strcmp(g_LuaDataTypeRows[kEntries[i].row].name, name) == 0)
            return &g_descriptors.descs[i];
    return nullptr;
}

// Returns the type's index in the schema table, or -1 when the schema lacks the name. The row for
// tLevelsRange is looked up as "tColorCorrection::tLevelsRange" and gives 1083.
int32_t LuaDataTypes_SchemaType(const LuaDataTypeRow& row) {
    const dc::TypeDesc* type = dc::FindType(row.schemaName != nullptr ? row.schemaName : row.name);
    return type != nullptr ? static_cast<int32_t>(type - dc::g_TypeTable) : -1;
}

// Goes through all rows even after a failure, so one run logs each type that did not bind; the
// result is true only if none failed.
bool LuaDataTypes_BindSchema() {
    bool all = true;
    for (const LuaDataTypeRow& row : g_LuaDataTypeRows) {
        // These rows have no handle descriptor to bind. The 94 rows that remain match
        // kLuaBoundTypeCount in number.
        if (row.faces == kLuaFacesStructPointer) continue;
        const int32_t type = LuaDataTypes_SchemaType(row);
        // The test for a missing type comes first, so BindLuaClasses is not called with -1. Only
        // the handle and pointer faces are passed on; the struct face of a three-face row takes no
        // part.
        if (type < 0 || !dc::BindLuaClasses(type, LuaDataTypes_Find(row.name, kLuaClassDcHandle),
                                            LuaDataTypes_Find(row.name, kLuaClassDcPointer))) {
            tb::DebugPrintf("LuaDataTypes_BindSchema: '%s' is not a bound schema type\n", row.name);
            all = false;
        }
    }
    return all;
}
