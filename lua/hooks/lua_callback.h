// A script callback the engine keeps to call later: whose script (a game object's or a level's)
// and the hook's name. Game thread.
//
//   LuaCallbackDescriptor callback;
//   callback.Set({LuaCallbackTarget::kLevel, uint64_t(package->id)}, "OnFastTravelWadsLoaded");
//   callback.Invoke(); // later; nothing when the target is gone
#pragma once

#include <cstdint>

class goGameObject;

/// What a trigger-volume callback passes after its first argument.
struct LuaTriggerVolumeArguments {
    goGameObject* volume; // nil in the call when null
    goGameObject* other;
    uint64_t userData; // a "LargeInteger"
};

// LuaScriptTarget: where a later hook call goes (a game object or a level).
struct LuaCallbackTarget {
    enum : int32_t { kNone = 0, kGameObject = 1, kLevel = 2 };
    int32_t kind = kNone;
    /// kGameObject: the packed GameObjectId; kLevel: the package id in the low 32 bits.
    uint64_t target = 0;

    bool IsSet() const { return kind != kNone; }
};

// The callback target record (a LuaScriptTarget and a hook name) is LuaCallbackDescriptor.

struct LuaCallbackDescriptor {
    static constexpr uint32_t kNameSize = 32;
    LuaCallbackTarget target{};
    char name[kNameSize] = {}; // at most 31 characters, always terminated

    /// Takes the target, and the name (cut at 31 characters) unless the kind is kNone.
    void Set(const LuaCallbackTarget& to, const char* hook);
    /// Calls the hook with the object (or as the sub-object's method) or the Level, in one
    /// immediate request scope; nothing when the kind is kNone, the target no longer resolves,
    /// its script does not run or has no such hook. The result is dropped.
    void Invoke() const;
    /// The same with three further arguments: the volume's box (nil for null), the other
    /// object's (nil for null) and the user data as a "LargeInteger".
    void InvokeTriggerVolume(goGameObject* volume, goGameObject* other, uint64_t userData) const;

    /// The hook of a game object (kind 1) or a level (kind 2).
    static LuaCallbackDescriptor ForGameObject(uint64_t id, const char* hook);
    static LuaCallbackDescriptor ForLevel(int32_t wadId, const char* hook);
    /// Set through Set; an unset target gives the empty record.
    static LuaCallbackDescriptor Make(const LuaCallbackTarget& to, const char* hook);
    bool IsSet() const { return target.IsSet(); }
    /// Value 0, kind 0, no name.
    void Clear();
    /// The target, and the name only when the source is set.
    void CopyFrom(const LuaCallbackDescriptor& source);
};

/// A level target of a value (kind 2).
inline LuaCallbackTarget LuaLevelScriptTarget(uint64_t value) {
    return LuaCallbackTarget{LuaCallbackTarget::kLevel, value};
}
/// Equal when the values and the names are: the kinds are not compared, so a level and an
/// object whose id is that wad id compare equal (saved callbacks were compared so).
bool operator==(const LuaCallbackDescriptor& a, const LuaCallbackDescriptor& b);
