// The controller base: the behaviour object bound to a game object (a creature, a breakable, a
// prop ...). It binds both ways and declares the slots through which the object and the engine
// talk to whatever kind is bound; every slot has a harmless default. Main thread.
//
//   class goProp : public goGameObjectController {
//   public:
//       explicit goProp(goGameObject* object) { Bind(object, kGoControllerProp); }
//   };
#pragma once

#include <cstdint>

class goGameObject;
struct LuaClassDesc;

enum eGoControllerKind : int32_t {
    kGoControllerNull = 0,
    kGoControllerWeapon = 1,
    kGoControllerCreature = 2,
    kGoControllerBreakable = 3,
    kGoControllerEffect = 4,
    kGoControllerAnimViewer = 5,
    kGoControllerProp = 6,
    kGoControllerClonePose = 7,
    kGoControllerChainedObject = 8,
    kGoControllerWildlife = 9,
    kGoControllerKindCount
};

/// "NULL", "Weapon" ... "Wildlife"; "?" outside the table.
const char* goGameObjectController_KindName(int32_t kind);

/// The value of an animation driver input.
struct goDriverInput {
    float values[4];
    float value;
    uint32_t flags;
};

class goGameObjectController {
public:
    goGameObjectController() = default;
    /// Clears the bound object's controller pointer.
    virtual ~goGameObjectController();
    goGameObjectController(const goGameObjectController&) = delete;
    goGameObjectController& operator=(const goGameObjectController&) = delete;

    virtual bool GetDriverInput(int32_t index, goDriverInput* value) {
        (void)index, (void)value;
        return false;
    }
    virtual bool GetDriverInputByHash(uint64_t nameHash, goDriverInput* value) {
        (void)nameHash, (void)value;
        return false;
    }
    /// The object is going away; a kind may delete itself here.
    virtual void OnGameObjectDestroyed() {}
    virtual void OnReset(bool full, bool recursive) { (void)full, (void)recursive; }
    /// The object has its GameObjectId: flag 0 on a spawn, the saved flag on a restore.
    virtual void OnRegistered(uint32_t flag) { (void)flag; }
    virtual void GetDataId(uintptr_t* out) { *out = 0; }
    virtual void GetVelocity(float out[4]) { out[0] = out[1] = out[2] = out[3] = 0.0f; }
    virtual bool HasTag(uint64_t key) {
        (void)key;
        return false;
    }
    /// Null: the object shows to scripts as "GameObject".
    virtual const LuaClassDesc* GetLuaClass() { return nullptr; }

    /// object = object (its controller pointer becomes this when not null); flags 0.
    void Bind(goGameObject* object, int32_t kind);
    void Unbind();

    goGameObject* gameObject = nullptr;
    uint32_t flags = 0;
    int32_t kind = kGoControllerNull;
};
