// The sound API tests' world: a started kit with the sound tests' bank and registry, the music
// emitter, test emitters owned by registered game objects, and a VM with "Audio" and "Vector"
// as globals whose script text runs under lua_pcall.
#pragma once

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/audio/lua_audio.h"
#include "lua/api/audio/lua_sound_emitter.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"
#include "sound/builtin_emitters.h"
#include "sound/global_controls.h"
#include "sound/sound_server.h"
#include "sound/tests/emitter_fixture.h"

#include <cstdio>
#include <memory>
#include <string>

namespace audiotest {

using namespace sound::wwise;
using namespace sound::wwise::testing;

constexpr int32_t kPool = 23;

/// Script text under lua_pcall: its first result as text, "" for none, or "error: " and the
/// message without its position.
inline std::string RunIn(lua_State* L, const std::string& script) {
    std::string got;
    const int base = lua_gettop(L);
    if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK) {
        if (lua_gettop(L) > base) got = luaL_tolstring(L, base + 1, nullptr);
    } else {
        got = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
        const size_t at = got.find(": ");
        if (got.rfind("[string", 0) == 0 && at != std::string::npos) got = got.substr(at + 2);
        got = "error: " + got;
    }
    lua_settop(L, base);
    return got;
}

/// A VM with the sound classes ready and "Audio" and "Vector" as globals.
inline lua_State* NewAudioVm() {
    luatest::StartMemory();
    LuaCodeSideClasses_Register();
    LuaVectorClassInit();
    LuaGameObjectClassInit();
    LuaAudioClassInit();
    LuaSoundEmitterClassInit();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    LuaCreateMemoTables(L);
    lua_pushglobaltable(L);
    LuaPushModuleTable(&g_LuaClassVector, L, 1);
    LuaPushModuleTable(&g_LuaClassAudio, L, 1);
    lua_settop(L, 0);
    return L;
}

struct OwnedObject {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
};

class AudioTest : public EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        ResetGlobalControls();
        LuaAudio_Reset();
        SetCineSkipLoadScreenActive(false);
        CreateMusicEmitter();
        music_ = MusicEmitter();
        ASSERT_NE(music_, nullptr);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        L = NewAudioVm();
    }
    void TearDown() override {
        lua_close(L);
        L = nullptr;
        SetUserInterfaceEmitter(nullptr);
        for (WwiseEmitter* e : owned_)
            if (e->owner != nullptr) goGameObject_RemoveClient(e->owner, e);
        owned_.clear();
        objects_.clear();
        GameObjectPool_ReleaseId(kPool, false);
        DestroyGlobalEmitters();
        SetCineSkipLoadScreenActive(false);
        ResetGlobalControls();
        LuaAudio_Reset();
        LuaAudioServices_Set(nullptr);
        EmitterTest::TearDown();
    }

    /// A game object registered in the test pool and the global `name` for its box.
    goGameObject* Spawn(const char* name) {
        auto made = std::make_unique<OwnedObject>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] = 1.0f;
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      nullptr, nullptr);
        goGameObject* object = made->object.get();
        objects_.push_back(std::move(made));
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        LuaPushGameObjectHandle(L, object);
        lua_setglobal(L, name);
        return object;
    }
    /// An emitter owned by a new object, its box the global `name`.
    WwiseEmitter* OwnedEmitter(const char* name) {
        goGameObject* object = Spawn((std::string(name) + "_owner").c_str());
        WwiseEmitter* e = Make();
        goGameObject_AddClient(object, e);
        e->clientIndex = 0;
        owned_.push_back(e);
        LuaPushSoundEmitter(L, e);
        lua_setglobal(L, name);
        return e;
    }
    std::string Run(const std::string& script) { return RunIn(L, script); }
    /// The kit events posted on an emitter's object, in order.
    static std::vector<uint32_t> Posts(const WwiseEmitter* e) {
        std::vector<uint32_t> out;
        for (const soundkit::test::Post& p : soundkit::test::Object(e->objectId).posts)
            out.push_back(p.event);
        return out;
    }
    static uint32_t Id(const char* name) { return soundkit::GetIDFromString(name); }

    lua_State* L = nullptr;
    WwiseEmitter* music_ = nullptr;
    std::vector<std::unique_ptr<OwnedObject>> objects_;
    std::vector<WwiseEmitter*> owned_;
};

} // namespace audiotest
