// The code-side classes and namespaces scripts reach by name, in the fixed order that gives
// them their type ids: "engine" 0, "tweaks" 1, "GameObject" 2 ... "AIUtil" 63. The component
// data types follow from 64 (data_type_classes.h), 340 descriptors in all, and nothing is
// appended after them. The descriptors are constant-initialised statics named g_LuaClass<Id>;
// LuaCodeSideClasses_Register enters them at start-up, before the data types. Each class's
// owner fills its tables later, when the Lua server is built; until then a descriptor is a
// skeleton (name, hash, type id) so ids never move as owners land.
//
//   LuaCheckBox(L, 1, &g_LuaClassLevel);
//   g_LuaClassEngine.m_moreStaticFunctions = kEngineRows; // at the Lua server's registration
//
// A new class goes into the order where its id belongs; appending elsewhere moves every id
// after it. Registration runs on the start-up thread; afterwards everything is read-only.
#pragma once

#include "framework/script/lua_class_desc.h"

#include <cstdint>

// (descriptor type, identifier, Lua name), in type-id order.
// clang-format off
#define WYRM_LUA_CODE_SIDE_CLASSES(X)                                                              \
    X(LuaNamespaceDesc, Engine, "engine")                           /* 0 */                        \
    X(LuaNamespaceDesc, Tweaks, "tweaks")                           /* 1 */                        \
    X(LuaClassDesc, GameObject, "GameObject")                       /* 2 */                        \
    X(LuaClassDesc, Vector, "Vector")                               /* 3 */                        \
    X(LuaClassDesc, VFSInt, "VFSInt")                               /* 4 */                        \
    X(LuaClassDesc, VFSFloat, "VFSFloat")                           /* 5 */                        \
    X(LuaClassDesc, VFSBool, "VFSBool")                             /* 6 */                        \
    X(LuaClassDesc, MayaLuaTable, "MayaLuaTable")                   /* 7 */                        \
    X(LuaClassDesc, MaterialEntry, "MaterialEntry")                 /* 8 */                        \
    X(LuaClassDesc, NavMeshLocation, "NavMeshLocation")             /* 9 */                        \
    X(LuaClassDesc, NavMesh, "NavMesh")                             /* 10 */                       \
    X(LuaFlagsClassDesc, GroundType, "GroundType")                  /* 11 */                       \
    X(LuaFlagsClassDesc, CollisionType, "CollisionType")            /* 12 */                       \
    X(LuaClassDesc, World, "World")                                 /* 13 */                       \
    X(LuaClassDesc, Combat, "Combat")                               /* 14 */                       \
    X(LuaClassDesc, UI, "UI")                                       /* 15 */                       \
    X(LuaClassDesc, Monitor, "Monitor")                             /* 16 */                       \
    X(LuaClassDesc, Level, "Level")                                 /* 17 */                       \
    X(LuaClassDesc, Cinematics, "Cinematics")                       /* 18 */                       \
    X(LuaClassDesc, Camera, "Camera")                               /* 19 */                       \
    X(LuaClassDesc, PlayerCamera, "Player Camera")                  /* 20 */                       \
    X(LuaClassDesc, CameraTarget, "Camera Target")                  /* 21 */                       \
    X(LuaClassDesc, NavObstacle, "NavObstacle")                     /* 22 */                       \
    X(LuaClassDesc, Boat, "Boat")                                   /* 23 */                       \
    X(LuaClassDesc, POI, "POI")                                     /* 24 */                       \
    X(LuaClassDesc, Audio, "Audio")                                 /* 25 */                       \
    X(LuaClassDesc, SoundEmitter, "SoundEmitter")                   /* 26 */                       \
    X(LuaClassDesc, NavCurve, "NavCurve")                           /* 27 */                       \
    X(LuaClassDesc, LargeInteger, "LargeInteger")                   /* 28 */                       \
    X(LuaClassDesc, Creature, "Creature")                           /* 29 */                       \
    X(LuaClassDesc, Puppeteer, "Puppeteer")                         /* 30 */                       \
    X(LuaClassDesc, AI, "AI")                                       /* 31 */                       \
    X(LuaClassDesc, AnimDriver, "AnimDriver")                       /* 32 */                       \
    X(LuaClassDesc, PrivateBlackboard, "PrivateBlackboard")         /* 33 */                       \
    X(LuaClassDesc, Blackboard, "Blackboard")                       /* 34 */                       \
    X(LuaClassDesc, Weapon, "Weapon")                               /* 35 */                       \
    X(LuaClassDesc, TraversePath, "TraversePath")                   /* 36 */                       \
    X(LuaClassDesc, Breakable, "Breakable")                         /* 37 */                       \
    X(LuaClassDesc, FX, "FX")                                       /* 38 */                       \
    X(LuaClassDesc, Player, "Player")                               /* 39 */                       \
    X(LuaClassDesc, FxCurve, "FxCurve")                             /* 40 */                       \
    X(LuaNamespaceDesc, Game, "game")                               /* 41 */                       \
    X(LuaClassDesc, Interact, "Interact")                           /* 42 */                       \
    X(LuaClassDesc, Beam, "Beam")                                   /* 43 */                       \
    X(LuaClassDesc, GlobalLookAtTarget, "GlobalLookAtTarget")       /* 44 */                       \
    X(LuaClassDesc, LookAtTarget, "LookAtTarget")                   /* 45 */                       \
    X(LuaClassDesc, LookAtPriorityOverride, "LookAtPriorityOverride") /* 46 */                     \
    X(LuaClassDesc, InteractZone, "InteractZone")                   /* 47 */                       \
    X(LuaClassDesc, NavPath, "NavPath")                             /* 48 */                       \
    X(LuaClassDesc, Blender, "Blender")                             /* 49 */                       \
    X(LuaClassDesc, Pad, "Pad")                                     /* 50 */                       \
    X(LuaClassDesc, Resources, "Resources")                         /* 51 */                       \
    X(LuaClassDesc, Wallets, "Wallets")                             /* 52 */                       \
    X(LuaClassDesc, Recipes, "Recipes")                             /* 53 */                       \
    X(LuaClassDesc, Loot, "Loot")                                   /* 54 */                       \
    X(LuaClassDesc, PhotoMode, "PhotoMode")                         /* 55 */                       \
    X(LuaClassDesc, Encounters, "Encounters")                       /* 56 */                       \
    X(LuaClassDesc, Token, "Token")                                 /* 57 */                       \
    X(LuaClassDesc, SubObject, "SubObject")                         /* 58 */                       \
    X(LuaClassDesc, QuestManager, "QuestManager")                   /* 59 */                       \
    X(LuaClassDesc, Pickup, "Pickup")                               /* 60 */                       \
    X(LuaClassDesc, Compass, "Compass")                             /* 61 */                       \
    X(LuaClassDesc, Map, "Map")                                     /* 62 */                       \
    X(LuaClassDesc, AIUtil, "AIUtil")                               /* 63 */
// clang-format on

#define WYRM_LUA_DECLARE_CLASS(type, id, name) extern type g_LuaClass##id;
WYRM_LUA_CODE_SIDE_CLASSES(WYRM_LUA_DECLARE_CLASS)
#undef WYRM_LUA_DECLARE_CLASS

constexpr int32_t kLuaCodeSideClassCount = 64;
/// Every descriptor that exists once start-up is done: the code-side classes, then the data types.
constexpr int32_t kLuaStartupClassCount = 340;

/// Enters the 64 descriptors in their order; later calls do nothing. They take ids 0-63 when
/// the list is empty, as it is at start-up (anything else is logged). Start-up thread.
void LuaCodeSideClasses_Register();
/// The descriptor at a position of the fixed order (0-63), or null.
LuaClassDesc* LuaCodeSideClasses_At(int32_t position);
