#include "lua/api/audio/lua_sound_emitter.h"

#include "core/text/string_hash.h"
#include "core/threads/critical_section.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "sound/banks.h"
#include "sound/emitter.h"

#include <cstdio>
#include <iterator>

namespace {

namespace ww = sound::wwise;

uint64_t EventHash(lua_State* L, int arg) {
    const char* name = luaL_checkstring(L, arg);
    return name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

// Start and StartRingingSound: a registered event is posted with the ring-out mark, any other
// name becomes the pending event, not looping.
void Post(ww::WwiseEmitter* emitter, uint64_t hash, uint8_t ringOut) {
    if (hash == 0) return;
    if (const ww::SoundEventClient* client = ww::FindEventClient(hash, 1)) {
        (void)emitter->PostEvent(client, false, 1, ringOut);
        return;
    }
    emitter->SetPendingEvent(hash, false);
}

int Start(lua_State* L) {
    ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    const uint64_t hash = EventHash(L, 2);
    if (!emitter->startBlocked) Post(emitter, hash, 0);
    return 0;
}

int StartRingingSound(lua_State* L) {
    ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    Post(emitter, EventHash(L, 2), 1);
    return 0;
}

int StartLoop(lua_State* L) {
    ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    emitter->SetPendingEvent(EventHash(L, 2), true);
    return 0;
}

void StopNamed(ww::WwiseEmitter* emitter, uint64_t hash) {
    if (hash == 0) return;
    const ww::SoundEventClient* play = ww::FindEventClient(hash, 1);
    const ww::SoundEventClient* stop = ww::FindEventClient(hash, 2);
    emitter->StopEvent(stop != nullptr ? stop : play);
    if (play == nullptr) return;
    ScopedCriticalSection hold(ww::SoundLock());
    for (ww::EventInstance* i = emitter->sentinel.next; i != &emitter->sentinel; i = i->next)
        if (i->eventId == play->kitEvent) {
            i->handled = 1;
            break;
        }
}

int Stop(lua_State* L) {
    ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    StopNamed(emitter, EventHash(L, 2));
    return 0;
}

int StopLoop(lua_State* L) {
    ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    const uint64_t hash = EventHash(L, 2);
    emitter->loopPending = false;
    StopNamed(emitter, hash);
    return 0;
}

int IsPlaying(lua_State* L) {
    ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    const uint64_t hash = EventHash(L, 2);
    lua_pushboolean(L, hash != 0 && emitter->IsEventPlaying(ww::FindEventClient(hash, 1)) ? 1 : 0);
    return 1;
}

int IsStopping(lua_State* L) {
    ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    const uint64_t hash = EventHash(L, 2);
    lua_pushboolean(L, hash != 0 && emitter->IsEventStopping(ww::FindEventClient(hash, 1)) != 0 ? 1 : 0);
    return 1;
}

int GetDuration(lua_State* L) {
    ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    const uint64_t hash = EventHash(L, 2);
    lua_pushnumber(L, hash != 0 ? emitter->GetEventTime(ww::FindEventClient(hash, 2)) : -1.0f);
    return 1;
}

int GetVelocity(lua_State* L) {
    lua_pushnumber(L, LuaCheckSoundEmitter(L, 1)->speed);
    return 1;
}

int GetVelocityVector(lua_State* L) {
    const ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    const float v[3] = {emitter->velocity.x, emitter->velocity.y, emitter->velocity.z};
    LuaPushVector(L, v);
    return 1;
}

int DisableObstruction(lua_State* L) {
    LuaCheckSoundEmitter(L, 1)->obstructionDisabled = true;
    return 0;
}

int EnableObstruction(lua_State* L) {
    LuaCheckSoundEmitter(L, 1)->obstructionDisabled = false;
    return 0;
}

int SetObstruction(lua_State* L) {
    ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    const float value = float(luaL_checknumber(L, 2));
    emitter->obstruction = emitter->obstructionTarget = value;
    return 0;
}

int PlayingAnything(lua_State* L) {
    const ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    lua_pushboolean(L, emitter->sentinel.next != &emitter->sentinel ? 1 : 0);
    return 1;
}

int Name(lua_State* L) {
    const ww::WwiseEmitter* emitter = LuaCheckSoundEmitter(L, 1);
    lua_pushstring(L, emitter->name != nullptr ? emitter->name : "");
    return 1;
}

int EmitterEqual(lua_State* L) {
    const ww::WwiseEmitter* a = LuaToSoundEmitter(L, 1);
    lua_pushboolean(L, a != nullptr && a == LuaToSoundEmitter(L, 2) ? 1 : 0);
    return 1;
}

int EmitterIsNil(lua_State* L) {
    lua_pushboolean(L, LuaToSoundEmitter(L, 1) == nullptr ? 1 : 0);
    return 1;
}

bool EmitterText(lua_State* L, int index, char* buffer, uint32_t capacity, uint32_t* length) {
    const ww::WwiseEmitter* emitter = LuaToSoundEmitter(L, index);
    if (emitter == nullptr || capacity == 0) return false;
    const int n =
        std::snprintf(buffer, capacity, "SoundEmitter: %s", emitter->name != nullptr ? emitter->name : "");
    if (n < 0) return false;
    *length = uint32_t(n) < capacity ? uint32_t(n) : capacity - 1;
    return true;
}

#define EMITTER_ROW(name)                                                                                    \
    { StringHash64(#name), #name, &name }
constinit LuaClassFunctionEntry g_emitterMethods[] = {
    EMITTER_ROW(Start),
    EMITTER_ROW(StartRingingSound),
    EMITTER_ROW(StartLoop),
    EMITTER_ROW(Stop),
    EMITTER_ROW(StopLoop),
    EMITTER_ROW(IsPlaying),
    EMITTER_ROW(IsStopping),
    EMITTER_ROW(GetDuration),
    EMITTER_ROW(GetVelocity),
    EMITTER_ROW(GetVelocityVector),
    EMITTER_ROW(DisableObstruction),
    EMITTER_ROW(EnableObstruction),
    EMITTER_ROW(SetObstruction),
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_emitterProperties[] = {
    EMITTER_ROW(PlayingAnything),
    EMITTER_ROW(Name),
    {0, nullptr, nullptr},
};
#undef EMITTER_ROW
constexpr LuaClassMetamethodEntry kEmitterMetamethods[] = {
    {"__eq", &EmitterEqual},
    {"__isnil", &EmitterIsNil},
    {nullptr, nullptr},
};
constinit bool g_emitterReady = false;

} // namespace

void LuaSoundEmitterClassInit() {
    if (g_emitterReady) return;
    g_emitterReady = true;
    LuaClass_AttachRows(&g_LuaClassSoundEmitter, kLuaRowsMethods, g_emitterMethods);
    LuaClass_AttachRows(&g_LuaClassSoundEmitter, kLuaRowsGetters, g_emitterProperties);
    g_LuaClassSoundEmitter.m_metamethods = kEmitterMetamethods;
    g_LuaClassSoundEmitter.m_toString = &EmitterText;
    g_LuaClassSoundEmitter.m_toStringDebugger = &EmitterText;
}

ww::WwiseEmitter* LuaToSoundEmitter(lua_State* L, int index) {
    if (!LuaCheckTag(L, index, &g_LuaClassSoundEmitter) || lua_rawlen(L, index) < kLuaBoxSize) return nullptr;
    const auto* body = static_cast<const LuaBoxBody*>(LuaUntagUserdata(L, index).body);
    goClient* client = GameObjectId_ResolveClient(body->word1);
    // A slot reused by another kind of client is no emitter.
    if (client == nullptr || client->GetType() != &g_LuaClassSoundEmitter) return nullptr;
    return static_cast<ww::WwiseEmitter*>(client);
}

ww::WwiseEmitter* LuaCheckSoundEmitter(lua_State* L, int index) {
    ww::WwiseEmitter* emitter = LuaToSoundEmitter(L, index);
    if (emitter == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassSoundEmitter);
    return emitter;
}

void LuaPushSoundEmitter(lua_State* L, ww::WwiseEmitter* emitter) {
    LuaPushScriptObject(L, emitter);
}
