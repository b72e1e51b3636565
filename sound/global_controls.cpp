/*
 * Keeps bus volumes, fades, music and per-update game parameters, and sends them to the sound kit
 * under ids hashed from names. A volume is stored in its slot first and sent second, so a mute can
 * silence the buses while the slots keep what a restore sends again. Fades scale the volumes
 * logged from those slots when a fade-out starts, and the fade-in reuses the same log. Music is
 * posted on the MusicEmitter by name hash, with one remembered hash that can be saved, restored
 * and restarted. Each update first gathers creature, AI and wind readings into a plain struct,
 * then sends from that struct, with the reads of neighbouring systems going through replaceable
 * hooks.
 */
#include "sound/global_controls.h"

#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_client_helpers.h"
#include "shim/soundkit/soundkit.h"
#include "sound/banks.h"
#include "sound/builtin_emitters.h"
#include "sound/emitter.h"
#include "sound/script_requests.h"
#include "sound/sound_seams.h"
#include "sound/sound_server.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace sound::wwise {
namespace {

using namespace soundkit;

constexpr const char* kDialogVolume = "Dialog_Volume";
constexpr const char* kMusicVolume = "Music_Volume";
constexpr const char* kSfxVolume = "SFX_Volume";
constexpr uint32_t kMaxAiControllers = 256;

// Read by SetGameRtpc alone to hold back sends; the stored volumes keep changing while it is set.
bool g_busesMuted = false;
// A negative remaining time means that fade is idle, so -1 is the resting value for both
// directions.
FadeState g_fades = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
// The name hash of the remembered event; 0 stands for nothing remembered.
uint64_t g_rememberedMusic = 0;
bool g_cineSkipLoadScreen = false;
// Last speed sent. A vector length cannot be negative, so -1 differs from the first real speed and
// forces that first send.
float g_lastHeroSpeed = -1.0f;
float g_lastHeroHealth = -1.0f;
float g_intensity = 0.0f;
WwiseEmitter* g_heroEmitter = nullptr;
GameParameterNeighbours g_parameterNeighbours;

uint32_t EntryCount() {
    // Clamped to kMaxBusVolumes so that an entry index is also a valid index into the stored
    // volume slots; a missing table counts as empty.
    const tSoundWwiseGlobals& g = Globals();
    if (g.busVolumeRtpcs == nullptr) return 0;
    return g.busVolumeRtpcCount < kMaxBusVolumes ? g.busVolumeRtpcCount : kMaxBusVolumes;
}

// Accepts the -1 of GetBusEntryIndex and turns it into a null name, which SendGlobalByName
// ignores, so the two can be chained without a check between them.
const char* EntryName(int32_t index) {
    return index >= 0 ? Globals().busVolumeRtpcs[index].rtpcName : nullptr;
}

// By name: nothing for an empty name or one that hashes to 0.
void SendGlobalByName(const char* name, float value) {
    if (name == nullptr || name[0] == '\0') return;
    const uint32_t id = GetIDFromString(name);
    if (id != 0) (void)SetRTPCValue(id, value, kInvalidGameObject);
}

// The name is hashed unchecked, so callers must pass a real string; a null emitter or an id of 0
// sends nothing.
void SendOnEmitter(const WwiseEmitter* emitter, const char* name, float value) {
    if (emitter == nullptr) return;
    const uint32_t id = GetIDFromString(name);
    if (id != 0) (void)SetRTPCValue(id, value, emitter->objectId);
}

// Works from the logged volumes, not the current slots, so a volume changed during a fade does not
// alter the fade's scale.
void SendFadeVolumes(float factor) {
    SendGlobalByName(kDialogVolume, factor * g_fades.loggedDialog);
    SendGlobalByName(kMusicVolume, factor * g_fades.loggedMusic);
    SendGlobalByName(kSfxVolume, factor * g_fades.loggedSfx);
}

uint64_t MusicNameHash(const char* name) {
    return name != nullptr ? StringHash64NoCase(name) : 0;
}

float Length3Of(Float3 v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Float3 SoldierPositionOf(const goSoldier* soldier) {
    Vec4 p;
    soldier->GetWorldPosition(&p);
    return {Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p)};
}

// An installed hook has the last word: when it returns null there is no player, and
// goPlayer_Current is not tried.
goCreatureController* PlayerController() {
    if (g_parameterNeighbours.playerController != nullptr) return g_parameterNeighbours.playerController();
    return goPlayer_Current();
}

Float3 WindAt(Float3 hero) {
    uint16_t half[3] = {0, 0, 0};
    float strength = 1.0f;
    if (g_parameterNeighbours.windSettings == nullptr) {
        SoundSeam(eSoundSeam::kEffects_Wind);
    } else if (!g_parameterNeighbours.windSettings(half, &strength)) {
        // A hook that reports failure may already have written part of its output, so both values
        // go back to neutral: no direction and a strength of 1.
        half[0] = half[1] = half[2] = 0;
        strength = 1.0f;
    }
    Float3 wind = {HalfToFloat(half[0]) * strength, HalfToFloat(half[1]) * strength,
                   HalfToFloat(half[2]) * strength};
    // The local field is added after scaling, so the global strength does not affect it. Direction
    // (1, 0, 0) at strength 3 with a field of (0, 0, 2) gives (3, 0, 2).
    if (g_parameterNeighbours.windFieldSample != nullptr) {
        const Float3 field = g_parameterNeighbours.windFieldSample(hero);
        wind = {wind.x + field.x, wind.y + field.y, wind.z + field.z};
    }
    return wind;
}

float Percent(float health, float maximum) {
    // 50 of 200 gives 25. A maximum of zero or less gives 0 instead of dividing; a value above the
    // maximum is not capped, so 300 of 200 gives 150.
    return maximum > 0.0f ? health * 100.0f / maximum : 0.0f;
}

} // namespace

// ---- bus volumes ----------------------------------------------------------------------------

int32_t GetBusEntryIndex(eBus bus) {
    const uint32_t count = EntryCount();
    for (uint32_t i = 0; i < count; ++i)
        if (Globals().busVolumeRtpcs[i].bus == static_cast<uint8_t>(bus)) return static_cast<int32_t>(i);
    return -1;
}

const char* GetBusParameterName(eBus bus) {
    return EntryName(GetBusEntryIndex(bus));
}

void SetGameRtpc(eBus bus, float value) {
    const int32_t index = GetBusEntryIndex(bus);
    if (index < 0) return;
    // Stored before the mute check, so a volume set while muted is the one RestoreBuses sends
    // later.
    SetBusVolumeSlot(static_cast<uint32_t>(index), value);
    if (!g_busesMuted) SendGlobalByName(EntryName(index), value);
}

float GetBusVolume(eBus bus) {
    const int32_t index = GetBusEntryIndex(bus);
    return index < 0 ? 0.0f : BusVolume(static_cast<uint32_t>(index));
}

// Sends 0 under each bus's parameter name and leaves the slots alone; a bus without an entry
// yields a null name and is skipped.
void MuteBuses() {
    for (uint8_t bus = 0; bus < static_cast<uint8_t>(eBus::kNumBusses); ++bus)
        SendGlobalByName(EntryName(GetBusEntryIndex(static_cast<eBus>(bus))), 0.0f);
    g_busesMuted = true;
}

// Sends each stored volume again, then lets SetGameRtpc send directly once more.
void RestoreBuses() {
    for (uint8_t bus = 0; bus < static_cast<uint8_t>(eBus::kNumBusses); ++bus) {
        const int32_t index = GetBusEntryIndex(static_cast<eBus>(bus));
        if (index >= 0) SendGlobalByName(EntryName(index), BusVolume(static_cast<uint32_t>(index)));
    }
    g_busesMuted = false;
}

bool BusesMuted() {
    return g_busesMuted;
}

// ---- fades ----------------------------------------------------------------------------------

void StartMusicFadeOut(float seconds) {
    // Taken from the stored slots, not from what is heard, so restarting a fade-out halfway still
    // logs the full volumes. A bus without an entry logs 0.
    g_fades.loggedMusic = GetBusVolume(eBus::kMusic);
    g_fades.loggedDialog = GetBusVolume(eBus::kDialog);
    g_fades.loggedSfx = GetBusVolume(eBus::kSFX);
    // The remaining time counts down while the duration stays fixed as the divisor.
    g_fades.fadeOutRemaining = g_fades.fadeOutDuration = seconds;
}

void StartMusicFadeIn(float seconds) {
    // Rises towards the volumes logged by StartMusicFadeOut, so a fade-out has to have been
    // started first for them to hold real volumes.
    g_fades.fadeInRemaining = g_fades.fadeInDuration = seconds;
}

void UpdateBusFades(float dt) {
    if (g_fades.fadeInRemaining >= 0.0f) {
        // A running fade-in cancels any fade-out, including one started after it, so the two never
        // send competing volumes in one update.
        g_fades.fadeOutRemaining = -1.0f;
        g_fades.fadeInRemaining -= dt;
        if (g_fades.fadeInRemaining > 0.0f) {
            // With a duration of 2 and 1.5 left the factor is 1 - 0.75 = 0.25, so a logged volume
            // of 80 is sent as 20. Reaching this branch needs time left, which keeps a zero
            // duration out of the division.
            SendFadeVolumes(1.0f - g_fades.fadeInRemaining / g_fades.fadeInDuration);
        } else {
            // The last step sends the exact logged volumes, whatever fraction the previous update
            // stopped at, and then goes idle.
            SendFadeVolumes(1.0f);
            g_fades.fadeInRemaining = -1.0f;
        }
    }
    if (g_fades.fadeOutRemaining >= 0.0f) {
        g_fades.fadeOutRemaining -= dt;
        if (g_fades.fadeOutRemaining > 0.0f) {
            // Runs the other way from the fade-in: 1.5 left of 2 gives a factor of 0.75.
            SendFadeVolumes(g_fades.fadeOutRemaining / g_fades.fadeOutDuration);
        } else {
            SendGlobalByName(kDialogVolume, 0.0f);
            SendGlobalByName(kMusicVolume, 0.0f);
            SendGlobalByName(kSfxVolume, 0.0f);
            g_fades.fadeOutRemaining = -1.0f;
        }
    }
}

FadeState Fades() {
    return g_fades;
}

// ---- music ----------------------------------------------------------------------------------

void PostGlobalEvent(const char* name, bool remember) {
    // Returns before the remembered hash is touched, so an event asked for during the load screen
    // is neither posted nor remembered.
    if (g_cineSkipLoadScreen) return;
    const uint64_t hash = MusicNameHash(name);
    if (WwiseEmitter* music = MusicEmitter()) (void)music->PostEventByHash(hash, 1, 0);
    // Updated even when there is no MusicEmitter to post on. A null name leaves the remembered
    // event as it was.
    if (name != nullptr) g_rememberedMusic = remember ? hash : 0;
}

// Unlike PostGlobalEvent, ignores the load-screen flag and leaves the remembered event alone.
void StartMusicByName(const char* name) {
    WwiseEmitter* music = MusicEmitter();
    if (music != nullptr && name != nullptr) (void)music->PostEventByHash(StringHash64NoCase(name), 1, 0);
}

void RememberMusic(const char* name) {
    g_rememberedMusic = MusicNameHash(name);
}

void RestartRememberedMusic() {
    WwiseEmitter* music = MusicEmitter();
    if (music != nullptr && g_rememberedMusic != 0) (void)music->PostEventByHash(g_rememberedMusic, 1, 0);
}

void StopMusic() {
    if (WwiseEmitter* music = MusicEmitter()) music->StopAllEvents();
    g_rememberedMusic = 0;
}

void ClearRememberedMusic() {
    g_rememberedMusic = 0;
}

uint64_t RememberedMusic() {
    return g_rememberedMusic;
}

void SetRememberedMusic(uint64_t hash) {
    g_rememberedMusic = hash;
}

bool IsMusicPlaying(const char* name) {
    WwiseEmitter* music = MusicEmitter();
    if (music == nullptr || name == nullptr || name[0] == '\0') return false;
    const SoundEventClient* event = FindEventClient(StringHash64NoCase(name), 1);
    return event != nullptr && music->IsEventPlaying(event);
}

bool IsMusicPlayingAnything() {
    const WwiseEmitter* music = MusicEmitter();
    // The emitter's events hang on a circular list, which is empty when the sentinel points back
    // at itself.
    return music != nullptr && music->sentinel.next != &music->sentinel;
}

void SetMusicSwitch(const char* group, const char* state) {
    WwiseEmitter* music = MusicEmitter();
    if (music != nullptr && group != nullptr) music->SetSwitch(group, state);
}

void SaveRememberedMusic(uint8_t (&out)[kRememberedMusicBytes]) {
    // Shifting writes the lowest byte first on any host: a hash of 0x0102 gives bytes 02, 01 and
    // six zeros.
    for (size_t i = 0; i < kRememberedMusicBytes; ++i)
        out[i] = static_cast<uint8_t>(g_rememberedMusic >> (8 * i));
}

bool RestoreRememberedMusic(const uint8_t* data, size_t size) {
    if (data == nullptr || size != kRememberedMusicBytes) return false;
    uint64_t hash = 0;
    // Each byte is widened to 64 bits before the shift; as a plain int, shifts of 32 and more
    // would be undefined.
    for (size_t i = 0; i < kRememberedMusicBytes; ++i) hash |= uint64_t{data[i]} << (8 * i);
    g_rememberedMusic = hash;
    return true;
}

// ---- global names ---------------------------------------------------------------------------

void SetGlobalRtpcByName(const char* name, float value) {
    SendGlobalByName(name, value);
}

void SetStateByName(const char* group, const char* state) {
    if (group == nullptr || group[0] == '\0' || state == nullptr || state[0] == '\0') return;
    // Hashed once, on the first call that gets past the name checks. A state whose hash equals
    // that of "none" is sent as id 0.
    static const uint32_t kNone = GetIDFromString("none");
    const uint32_t stateId = GetIDFromString(state);
    (void)SetState(GetIDFromString(group), stateId == kNone ? 0 : stateId);
}

uint32_t GetOutputChannelCount() {
    if (!soundkit::IsInitialized()) return 0;
    // The lock is held just for the query and released before returning, so the count may be
    // outdated by the time the caller uses it.
    LockDevice();
    const uint32_t channels = soundkit::GetOutputChannelCount();
    UnlockDevice();
    return channels;
}

// While the kit is not running the channel count is 0, which is below 3, so the rule passes
// through unchanged. A six-channel output forces 0.
void SetPanningMode(uint32_t rule) {
    (void)SetPanningRule(GetOutputChannelCount() < 3 ? rule : 0);
}

void SetCineSkipLoadScreenActive(bool active) {
    g_cineSkipLoadScreen = active;
}

bool CineSkipLoadScreenActive() {
    return g_cineSkipLoadScreen;
}

// ---- game parameters ------------------------------------------------------------------------

void SetGameParameterNeighbours(const GameParameterNeighbours& neighbours) {
    g_parameterNeighbours = neighbours;
}

// The array behind entries must have room for kMaxCombatEntries and must outlive the inputs,
// because out->combat points into it. Without a player creature the inputs keep their defaults and
// no combat is listed.
void GatherGameParameterInputs(GameParameterInputs* out, CombatEntry* entries) {
    *out = GameParameterInputs{};
    goCreatureController* player = PlayerController();
    const goSoldier* hero = player != nullptr ? player->creature : nullptr;
    if (hero == nullptr) return;
    out->havePlayer = true;
    out->heroPosition = SoldierPositionOf(hero);
    out->heroEmitter = GetCreatureEmitter(hero);
    const Vec4 v = hero->velocity;
    out->heroSpeed = Length3Of({Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)});
    out->heroHealth = GetCreatureHealth(hero);
    out->heroMaxHealth = GetCreatureMaxHealth(hero);
    out->wind = WindAt(out->heroPosition);
    goCreatureController* ais[kMaxCombatEntries];
    uint32_t count = 0;
    if (g_parameterNeighbours.aiControllers == nullptr) {
        goAI* live[kMaxCombatEntries];
        count = uint32_t(goAI::CollectAll(live, int32_t(kMaxCombatEntries)));
        for (uint32_t i = 0; i < count; ++i) ais[i] = live[i];
    } else {
        count = g_parameterNeighbours.aiControllers(ais, kMaxCombatEntries);
    }
    // A hook may report more controllers than it was given room for, so the count is cut back
    // before the array is read.
    if (count > kMaxCombatEntries) count = kMaxCombatEntries;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        goCreatureController* ai = ais[i];
        // Skipped controllers leave no gap: n advances separately from i, so the entries stay
        // dense.
        if (ai == nullptr || ai->creature == nullptr) continue;
        const goSoldier* target = goSoldier_GetLinkedSoldier(ai);
        entries[n++] = {SoldierPositionOf(ai->creature), GetCreatureHealth(ai->creature),
                        target != nullptr && target->brain == player};
    }
    out->combat = entries;
    out->combatCount = n;
}

// Adds up the health of AI creatures that target the player within range, inclusive of the limit.
// Without a player the loop does not run and an intensity of 0 is sent.
void SendGameParameters(Server* server, const GameParameterInputs& in) {
    float sum = 0.0f;
    for (uint32_t i = 0; i < in.combatCount && in.havePlayer; ++i) {
        const CombatEntry& e = in.combat[i];
        if (!e.targetsPlayer) continue;
        const Float3 d = {in.heroPosition.x - e.position.x, in.heroPosition.y - e.position.y,
                          in.heroPosition.z - e.position.z};
        if (Length3Of(d) <= kCombatIntensityRange) sum += e.health;
    }
    // Three attackers with 250 health each sum to 750 and give 75; a sum of 1200 gives 120 and is
    // clamped to 100.
    const float intensity = sum * 0.1f;
    g_intensity = intensity < 0.0f ? 0.0f : (intensity > 100.0f ? 100.0f : intensity);
    SendOnEmitter(MusicEmitter(), "MX_global_intensity_thermometer", g_intensity);
    if (in.havePlayer) {
        g_heroEmitter = in.heroEmitter;
        const float health = Percent(in.heroHealth, in.heroMaxHealth);
        if (g_heroEmitter != nullptr) {
            // Speed and health are sent just when they differ from the last sent value, while the
            // wind values below go out on each update that has a hero emitter.
            if (in.heroSpeed != g_lastHeroSpeed) {
                SendOnEmitter(g_heroEmitter, "SND_CHR_hero_speed", in.heroSpeed);
                g_lastHeroSpeed = in.heroSpeed;
            }
            if (health != g_lastHeroHealth) {
                SendOnEmitter(g_heroEmitter, "SND_CHR_hero_health", health);
                g_lastHeroHealth = health;
            }
            const Float3 w = in.wind;
            const float squared = w.x * w.x + w.y * w.y + w.z * w.z;
            float speed = 0.0f, direction = 0.0f;
            // Below the smallest normal float the wind counts as still, which also keeps the
            // divisions by speed away from zero.
            if (squared >= FLT_MIN) {
                speed = std::sqrt(squared);
                // The horizontal angle in degrees from +x towards +z, between -180 and 180; the
                // vertical part counts towards speed alone. Wind (0, 0, 2) gives speed 2 and
                // direction 90.
                direction = std::atan2(w.z / speed, w.x / speed) * 57.29578f;
            }
            SendOnEmitter(g_heroEmitter, "Wind_Speed", speed);
            SendOnEmitter(g_heroEmitter, "Wind_Direction", direction);
        }
        SendGlobalByName("Health_Varek", health);
    }
    if (server != nullptr) {
        // The current distance has to move to the older slot before it is reset, or both would end
        // up at FLT_MAX.
        server->lightDistance[1] = server->lightDistance[0];
        server->lightDistance[0] = FLT_MAX;
    }
}

void UpdateGameParameters(Server* server) {
    CombatEntry entries[kMaxCombatEntries];
    GameParameterInputs inputs;
    GatherGameParameterInputs(&inputs, entries);
    SendGameParameters(server, inputs);
}

float CombatIntensity() {
    return g_intensity;
}

WwiseEmitter* HeroEmitter() {
    return g_heroEmitter;
}

// Clears the state kept here but leaves the installed neighbours in place, and sends no game
// parameter by name.
void ResetGlobalControls() {
    for (uint32_t i = 0; i < kMaxBusVolumes; ++i) SetBusVolumeSlot(i, 100.0f);
    g_busesMuted = false;
    g_fades = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    g_rememberedMusic = 0;
    g_cineSkipLoadScreen = false;
    g_lastHeroSpeed = g_lastHeroHealth = -1.0f;
    g_intensity = 0.0f;
    g_heroEmitter = nullptr;
}

// ---- creature accessors ---------------------------------------------------------------------

WwiseEmitter* GetCreatureEmitter(const goSoldier* creature) {
    if (creature == nullptr || creature->gameObject == nullptr) return nullptr;
    goClientIterator it = goClientIterator::Over(creature->gameObject, int16_t(kGoClientTypeSound - 1),
                                                 int16_t(kGoClientTypeSound - 1), kGoClientSubKindMain);
    // The cast gives null both for a missing client and for one of another class, so callers need
    // a single null check.
    return dynamic_cast<WwiseEmitter*>(it.Next());
}

float GetCreatureHealth(const goSoldier* creature) {
    return creature != nullptr && creature->meters != nullptr ? creature->meters->value : 0.0f;
}

float GetCreatureMaxHealth(const goSoldier* creature) {
    if (creature == nullptr) return 0.0f;
    float maximum = 0.0f;
    if (g_parameterNeighbours.maxHealthTuning == nullptr) return creature->GetMaxHealth();
    return g_parameterNeighbours.maxHealthTuning(creature, &maximum) ? maximum : 0.0f;
}

uint64_t CreatureTargetHandle(const goSoldier* creature) {
    if (g_parameterNeighbours.targetHandle == nullptr) {
        SoundSeam(eSoundSeam::kCreatures_Target);
        return 0;
    }
    return g_parameterNeighbours.targetHandle(creature);
}

} // namespace sound::wwise

// Goes from controller to creature to target handle to soldier; a missing controller or creature,
// or a handle of 0, ends the chain with null.
goSoldier* goSoldier_GetLinkedSoldier(goCreatureController* controller) {
    if (controller == nullptr || controller->creature == nullptr) return nullptr;
    const uint64_t handle = sound::wwise::CreatureTargetHandle(controller->creature);
    return handle != 0 ? goSoldier_FromHandle(handle) : nullptr;
}
