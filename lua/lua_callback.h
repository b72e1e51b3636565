// A script callback the engine keeps to call later: whose script (a game object's or a level's)
// and the hook's name. Game thread.
//
//   LuaCallbackDescriptor callback;
//   callback.Set({LuaCallbackTarget::kLevel, uint64_t(package->id)}, "OnFastTravelWadsLoaded");
//   callback.Invoke(); // later; nothing when the target is gone
#pragma once

#include <cstdint>

struct LuaCallbackTarget {
    enum : int32_t { kNone = 0, kGameObject = 1, kLevel = 2 };
    int32_t kind = kNone;
    /// kGameObject: the packed GameObjectId; kLevel: the package id in the low 32 bits.
    uint64_t target = 0;
};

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
};
