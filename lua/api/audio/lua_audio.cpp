/*
 * Binds Lua calls to the sound integration: a function reads its arguments from the Lua stack,
 * calls the `ww` or `soundkit` layer and returns how many results it pushed. Interface sounds go
 * to the user interface emitter, per-creature calls find their emitter through CheckCreature, and
 * music, buses and states use global calls. SetWwiseState also keeps two flags, credits and storm,
 * that other functions read back. LuaAudioClassInit joins the sound rows with those from
 * LuaAudio_BanterRows in one static table and attaches it to g_LuaClassAudio.
 */
#include "lua/api/audio/lua_audio.h"
#include "lua/api/audio/lua_banter.h"

#include "core/system/assert.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_prop.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_class.h"
#include "shim/soundkit/soundkit.h"
#include "sound/banks.h"
#include "sound/builtin_emitters.h"
#include "sound/emitter.h"
#include "sound/global_controls.h"
#include "sound/sound_server.h"

#include <cmath>
#include <cstring>

namespace {

namespace ww = sound::wwise;

// Starts with null entries, so the breathing getters answer 0 until LuaAudioServices_Set installs
// a source.
constinit LuaAudioServices g_audioServices{};
constinit bool g_credits = false;
// The storm flag lives on the sound server; without one (tools, tests) it is kept here.
constinit bool g_stormWithoutServer = false;

// Folds null and "" into null, so callers need a single test for a missing name.
const char* NonEmpty(const char* name) {
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

// Null and "" give 0 rather than the hash of an empty text.
uint64_t HashOf(const char* name) {
    return NonEmpty(name) != nullptr ? StringHash64NoCase(name) : 0;
}

// The music-start and fade-out functions do nothing while the cinematic-skip load screen is up.
bool SoundMuted() {
    return ww::CineSkipLoadScreenActive();
}

// Resolves argument 1 to a creature: the object's own soldier first, then the nearest one the
// upward search finds from its parent. So a prop held under a creature can stand in for it. Both
// failures raise a Lua error, which does not return, so callers may use the result without a null
// test.
goSoldier* CheckCreature(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    if (object == nullptr) luaL_argerror(L, 1, "Not a valid game object");
    if (goSoldier* own = LuaCreature_SoldierOf(object)) return own;
    goSoldier* up = object->Parent() != nullptr
                        ? dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(object->Parent()))
                        : nullptr;
    if (up == nullptr) luaL_error(L, "Cannot get creature from game object %s", object->GetName());
    return up;
}

// Returns the literal 0 on failure, so anything a failing callback wrote to `value` is dropped.
float AnimSystemParameter(const goSoldier* creature, int32_t index) {
    float value = 0.0f;
    if (g_audioServices.animSystemParameter == nullptr ||
        !g_audioServices.animSystemParameter(creature, index, &value))
        return 0.0f;
    return value;
}

int PlaySound(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // With no interface emitter the call does nothing and raises no error; the result of the post
    // is ignored too.
    if (ww::WwiseEmitter* ui = ww::UserInterfaceEmitter()) (void)ui->PostEventByName(name, 0);
    return 0;
}

// Stops one event by name on the interface emitter; a name with no known event client is ignored.
int StopSound(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    ww::WwiseEmitter* ui = ww::UserInterfaceEmitter();
    if (ui == nullptr) return 0;
    if (const ww::SoundEventClient* client = ww::FindEventClient(HashOf(name), 2)) ui->StopEvent(client);
    return 0;
}

// Starts a tracked event and sets its time to what is left of the slider's travel. With percent
// 0.25, a = 2 and b = 3 the timer is 3 / 2 * 0.75 = 1.125.
int PlaySliderSyncedSound(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    float percent = float(luaL_checknumber(L, 2));
    const float a = float(luaL_checknumber(L, 3));
    const float b = float(luaL_checknumber(L, 4));
    // Written as a negated range test so that NaN, which fails both comparisons, becomes 0 along
    // with values below 0 or above 1. An excess such as 1.2 therefore restarts at 0 and is not
    // clamped to 1.
    if (!(percent >= 0.0f && percent <= 1.0f)) percent = 0.0f;
    ww::WwiseEmitter* ui = ww::UserInterfaceEmitter();
    if (ui == nullptr) return 0;
    // The event is posted before its time is set, as the time applies to the tracked event.
    ui->PostTrackedEvent(HashOf(name));
    // A zero or non-finite span gives no timer worth keeping: 0.
    const float timer = (b / a) * (1.0f - percent);
    ui->SetTrackedEventTime(a != 0.0f && std::isfinite(timer) ? timer : 0.0f);
    ui->SetRTPCByName("Confirm_Upgrade_Percent", percent);
    return 0;
}

int StopAmbiences(lua_State* L) {
    (void)L;
    for (uint32_t i = 0; i < ww::kAmbienceBedEmitters; ++i) {
        ww::WwiseEmitter* bed = ww::AmbienceBedEmitter(i);
        // The event list is circular: a sentinel whose next is itself means an empty list, and
        // that bed is skipped.
        if (bed != nullptr && bed->sentinel.next != &bed->sentinel) bed->StopAllEvents();
    }
    return 0;
}

int StartMusic(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // The name is checked before the mute, so a bad argument raises even while the load screen is
    // up.
    if (!SoundMuted()) ww::PostGlobalEvent(name, false);
    return 0;
}

// Differs from StartMusic only in the true flag, which asks for the music to be remembered as
// well.
int StartCheckpointedMusic(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    if (!SoundMuted()) ww::PostGlobalEvent(name, true);
    return 0;
}

int SetCheckpointedMusic(lua_State* L) {
    ww::RememberMusic(luaL_checkstring(L, 1));
    return 0;
}

int StartMusicMaster(lua_State* L) {
    ww::StartMusicByName(luaL_checkstring(L, 1));
    return 0;
}

int StopMusic(lua_State* L) {
    (void)L;
    ww::StopMusic();
    return 0;
}

int IsMusicPlaying(lua_State* L) {
    lua_pushboolean(L, ww::IsMusicPlaying(luaL_checkstring(L, 1)) ? 1 : 0);
    return 1;
}

int IsMusicPlayingAnything(lua_State* L) {
    lua_pushboolean(L, ww::IsMusicPlayingAnything() ? 1 : 0);
    return 1;
}

int GetMusicIntensity(lua_State* L) {
    lua_pushnumber(L, ww::CombatIntensity());
    return 1;
}

// A fade of no length (or NaN) ends at once: the next update would never reach a negative time.
void ApplyFadeNow() {
    ww::UpdateBusFades(0.0f);
}

int MusicFadeOutAndLogVolume(lua_State* L) {
    // Read before the mute test, so a wrong type raises in either case.
    const float seconds = float(luaL_checknumber(L, 1));
    if (SoundMuted()) return 0;
    // NaN and negative lengths fail the comparison and are passed on as 0; the next line then
    // finishes such a fade at once.
    ww::StartMusicFadeOut(seconds > 0.0f ? seconds : 0.0f);
    if (!(seconds > 0.0f)) ApplyFadeNow();
    return 0;
}

// Unlike the fade-out, this has no mute test, so a fade-in can start while the load screen is up.
int MusicFadeIn(lua_State* L) {
    const float seconds = float(luaL_checknumber(L, 1));
    ww::StartMusicFadeIn(seconds > 0.0f ? seconds : 0.0f);
    if (!(seconds > 0.0f)) ApplyFadeNow();
    return 0;
}

// Bits above the low byte are dropped, so 257 selects the same bus as 1.
ww::eBus BusArg(lua_State* L, int arg) {
    // Compared as one byte.
    return static_cast<ww::eBus>(static_cast<uint8_t>(LuaCheckUnsigned32(L, arg) & 0xFFu));
}

int GetBusVolume(lua_State* L) {
    lua_pushnumber(L, ww::GetBusVolume(BusArg(L, 1)));
    return 1;
}

int SetBusVolume(lua_State* L) {
    const ww::eBus bus = BusArg(L, 1);
    ww::SetGameRtpc(bus, float(luaL_checknumber(L, 2)));
    return 0;
}

int SetUIVendorPercentage(lua_State* L) {
    (void)L;
    return 0;
}

// Writes to the same place IsRedstormActive reads. The place is chosen on each call, so both must
// use the same test for a server.
void SetStorm(bool on) {
    if (ww::Server* server = ww::GetServer())
        server->stormFlag = on ? 1 : 0;
    else
        g_stormWithoutServer = on;
}

int SetWwiseState(lua_State* L) {
    const char* group = luaL_checkstring(L, 1);
    const char* state = luaL_checkstring(L, 2);
    ww::SetStateByName(group, state); // nothing for an empty name
    // The comparisons are case-sensitive. For this group any state other than "in" clears the
    // flag, while other groups leave it as it was; the storm line below works the same way with
    // "Active".
    if (std::strcmp(group, "Credits") == 0) g_credits = std::strcmp(state, "in") == 0;
    if (std::strcmp(group, "Red_Storm") == 0) SetStorm(std::strcmp(state, "Active") == 0);
    return 0;
}

int IsRedstormActive(lua_State* L) {
    const ww::Server* server = ww::GetServer();
    lua_pushboolean(L, (server != nullptr ? server->stormFlag != 0 : g_stormWithoutServer) ? 1 : 0);
    return 1;
}

int SetWwiseMusicSwitch(lua_State* L) {
    const char* group = luaL_checkstring(L, 1);
    const char* state = luaL_checkstring(L, 2);
    ww::SetMusicSwitch(group, state);
    return 0;
}

// The creature is resolved first, so a bad object is reported before a bad group or state. A
// creature without an emitter is skipped silently.
int SetWwiseSwitch(lua_State* L) {
    goSoldier* creature = CheckCreature(L);
    const char* group = luaL_checkstring(L, 2);
    const char* state = luaL_checkstring(L, 3);
    if (ww::WwiseEmitter* emitter = ww::GetCreatureEmitter(creature)) emitter->SetSwitch(group, state);
    return 0;
}

int SetWwiseRTPCValue(lua_State* L) {
    goSoldier* creature = CheckCreature(L);
    const char* parameter = luaL_checkstring(L, 2);
    const float value = float(luaL_checknumber(L, 3));
    if (ww::WwiseEmitter* emitter = ww::GetCreatureEmitter(creature))
        emitter->SetRTPCByName(parameter, value);
    return 0;
}

int SetBusLevelRTPCValue(lua_State* L) {
    const char* parameter = luaL_checkstring(L, 1);
    const float value = float(luaL_checknumber(L, 2));
    // An empty name is dropped here, before the global call.
    if (NonEmpty(parameter) != nullptr) ww::SetGlobalRtpcByName(parameter, value);
    return 0;
}

int GetBreathingAmplitude(lua_State* L) {
    lua_pushnumber(L, AnimSystemParameter(CheckCreature(L), kLuaAudioBreathingAmplitude));
    return 1;
}

int GetBreathingFrequency(lua_State* L) {
    lua_pushnumber(L, AnimSystemParameter(CheckCreature(L), kLuaAudioBreathingFrequency));
    return 1;
}

int GetPlaybackSpeakerCount(lua_State* L) {
    lua_pushnumber(L, ww::GetOutputChannelCount());
    return 1;
}

int GetPanningMode(lua_State* L) {
    // Answers 0 while the sound kit is not initialized, so it can be called without a running
    // sound engine.
    lua_pushnumber(L, soundkit::IsInitialized() ? soundkit::GetPanningRule() : 0);
    return 1;
}

int SetPanningModeSpeakers(lua_State* L) {
    (void)L;
    ww::SetPanningMode(0);
    return 0;
}

int SetPanningModeHeadphone(lua_State* L) {
    (void)L;
    ww::SetPanningMode(1); // speakers on outputs of more than two channels
    return 0;
}

// Derives the hash, the script name and the function from one identifier, so the three cannot
// drift apart. An alias such as StartMusicSting has to be written out by hand.
#define AUDIO_ROW(name)                                                                                      \
    { StringHash64(#name), #name, &name }
// The row with a null function ends the table; LuaAudioClassInit copies up to it, so it must stay
// last.
constinit LuaClassFunctionEntry g_audioRows[] = {
    AUDIO_ROW(PlaySound),
    AUDIO_ROW(StopSound),
    AUDIO_ROW(PlaySliderSyncedSound),
    AUDIO_ROW(StopAmbiences),
    AUDIO_ROW(StartMusic),
    {StringHash64("StartMusicSting"), "StartMusicSting", &StartMusic},
    AUDIO_ROW(StartCheckpointedMusic),
    AUDIO_ROW(SetCheckpointedMusic),
    AUDIO_ROW(StartMusicMaster),
    AUDIO_ROW(StopMusic),
    AUDIO_ROW(IsMusicPlaying),
    AUDIO_ROW(IsMusicPlayingAnything),
    AUDIO_ROW(GetMusicIntensity),
    AUDIO_ROW(MusicFadeOutAndLogVolume),
    AUDIO_ROW(MusicFadeIn),
    AUDIO_ROW(GetBusVolume),
    AUDIO_ROW(SetBusVolume),
    AUDIO_ROW(SetUIVendorPercentage),
    AUDIO_ROW(SetWwiseState),
    AUDIO_ROW(IsRedstormActive),
    AUDIO_ROW(SetWwiseMusicSwitch),
    AUDIO_ROW(SetWwiseSwitch),
    AUDIO_ROW(SetWwiseRTPCValue),
    AUDIO_ROW(SetBusLevelRTPCValue),
    AUDIO_ROW(GetBreathingAmplitude),
    AUDIO_ROW(GetBreathingFrequency),
    AUDIO_ROW(GetPlaybackSpeakerCount),
    AUDIO_ROW(GetPanningMode),
    AUDIO_ROW(SetPanningModeSpeakers),
    AUDIO_ROW(SetPanningModeHeadphone),
    {0, nullptr, nullptr},
};
#undef AUDIO_ROW
// Counts 30 functions plus the terminator; adding or removing a row means changing this number.
static_assert(std::size(g_audioRows) == 31, "the library's 30 sound functions");

// The sound rows, then the banter rows, then the terminator.
constexpr int32_t kBanterRowCount = 12;
// Room for 31 + 12 = 43 rows: 30 sound rows, 12 banter rows and one terminator, since the sound
// table's own terminator is not copied.
constinit LuaClassFunctionEntry g_allRows[std::size(g_audioRows) + kBanterRowCount] = {};
constinit bool g_audioReady = false;

} // namespace

// Builds the joined table and attaches it once; later calls return at the flag.
void LuaAudioClassInit() {
    if (g_audioReady) return;
    g_audioReady = true;
    int32_t banterCount = 0;
    const LuaClassFunctionEntry* banter = LuaAudio_BanterRows(&banterCount);
    TB_ASSERT(banterCount == kBanterRowCount, "Audio: the banter rows changed");
    int32_t n = 0;
    for (int32_t i = 0; g_audioRows[i].function != nullptr; ++i) g_allRows[n++] = g_audioRows[i];
    // Bounded by both counts, so a longer banter table cannot write past g_allRows. With 12 rows
    // `n` ends at 42, the last index, which takes the terminator.
    for (int32_t i = 0; i < banterCount && i < kBanterRowCount; ++i) g_allRows[n++] = banter[i];
    g_allRows[n] = {0, nullptr, nullptr};
    LuaClass_AttachRows(&g_LuaClassAudio, kLuaRowsFunctions, g_allRows);
}

// Copies the struct, so the caller's own need not outlive the call. Null restores the empty
// defaults.
void LuaAudioServices_Set(const LuaAudioServices* services) {
    g_audioServices = services != nullptr ? *services : LuaAudioServices{};
}

bool LuaAudio_CreditsActive() {
    return g_credits;
}

// Clears the flags kept here; a storm flag held by a running sound server is not touched.
void LuaAudio_Reset() {
    g_credits = false;
    g_stormWithoutServer = false;
}
