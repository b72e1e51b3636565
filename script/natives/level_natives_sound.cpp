// Sound, music, pad and movie natives. Level scripts post their sounds on the default emitter
// (the one no object owns); music goes through the global controls, which keep quiet under
// the cinematic-skip load screen; movies through the movie request. A behaviour host's pad
// events reach its client through the client's pad receiver (behaviour/bhvr_handles.h), which
// the client takes out of the event server as it goes.
#include "cinematics/video/movie.h"
#include "gameobjects/creatures/behaviour/bhvr_handles.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/server/evt_server.h"
#include "platform/input/hw_pad.h"
#include "platform/input/pad_input_state.h"
#include "script/entity/entity_system.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"
#include "sound/builtin_emitters.h"
#include "sound/emitter.h"
#include "sound/global_controls.h"

#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

namespace ww = sound::wwise;

// Treats null and empty text alike as "no name", so callers can pass on a script string argument
// after this one test.
bool Named(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// Posts a named event on the default emitter. A missing emitter or name is skipped quietly, and
// the script still gets kSliInt back: that is the type tag of the result, and the result cell is
// not written.
int32_t NSound(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    ww::WwiseEmitter* emitter = ww::DefaultEmitter();
    if (emitter != nullptr && Named(name)) (void)emitter->PostEventByName(name, 0);
    return kSliInt;
}

// Works on the same default emitter that NSound posts on, so both calls must name the event for a
// script to end what it started.
int32_t NStopSound(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    ww::WwiseEmitter* emitter = ww::DefaultEmitter();
    if (emitter != nullptr && Named(name)) emitter->StopEventByName(name);
    return kSliInt;
}

// Needs both the state group and the state. A Wwise state is global, which is why no emitter is
// looked up here, unlike the switch and RTPC natives below.
int32_t NSetWwiseState(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (Named(a.String(0)) && Named(a.String(1))) ww::SetStateByName(a.String(0), a.String(1));
    return kSliInt;
}

/// The sound emitter of the creature on the marker of that id (its low 16 bits, any package).
ww::WwiseEmitter* MarkerEmitter(int32_t markerId) {
    // The cast drops the upper half of the id: 65554 (65536 + 18) looks up marker 18.
    const UIMarkerElement* marker = Marker_FindById(static_cast<uint16_t>(markerId), nullptr);
    goSoldier* creature =
        marker != nullptr && marker->object != nullptr ? goSoldier_OfObject(marker->object) : nullptr;
    // A miss at each step (no marker, no object on it, no creature for that object) ends as null,
    // so callers need only one test.
    return creature != nullptr ? ww::GetCreatureEmitter(creature) : nullptr;
}

// Sets a switch on one creature's emitter. Only a null group stops the call, a looser test than
// Named; a null value is replaced by empty text, so SetSwitch is not handed a null value.
int32_t NSetWwiseSwitch(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (a.String(1) == nullptr) return kSliInt;
    if (ww::WwiseEmitter* emitter = MarkerEmitter(a.Int(0)))
        emitter->SetSwitch(a.String(1), a.String(2) != nullptr ? a.String(2) : "");
    return kSliInt;
}

// Takes the marker id, the parameter name and the value. The value goes to the emitter of that
// marker's creature, not to a global parameter.
int32_t NSetWwiseRtpc(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (!Named(a.String(1))) return kSliInt;
    if (ww::WwiseEmitter* emitter = MarkerEmitter(a.Int(0))) emitter->SetRTPCByName(a.String(1), a.Float(2));
    return kSliInt;
}

// Serves all three StartMusic names in the table, which therefore behave alike.
int32_t NStartMusic(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    if (Named(name)) ww::PostGlobalEvent(name, false); // nothing under the skip screen
    return kSliInt;
}

// The remembered music is cleared even when there is no music emitter, so the two steps do not
// depend on each other.
int32_t NStopMusic(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    if (ww::WwiseEmitter* music = ww::MusicEmitter()) music->ProcessPendingEvents();
    ww::ClearRememberedMusic();
    return kSliInt;
}

// --- pads ------------------------------------------------------------------------------------

int32_t NPadState(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    // Reads the first player's pad. The channel is checked before GetValue, so a script number
    // outside 0..kPadMaxControls-1 reads nothing and leaves the result cell as it was.
    const int32_t channel = NativeArgs(interp).Int(0);
    const PadInputState* pad = PadInput_Player(0);
    if (channel < 0 || channel >= kPadMaxControls || pad == nullptr) return kSliInt;
    return NativeIntResult(result, static_cast<int32_t>(pad->GetValue(channel)));
}

// Hands the script's number unchanged to the event server's cooldown; without a server the call
// does nothing.
int32_t NPadEventsOffTimed(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    if (evtServer* server = evtServer_Get()) evtServer_SetCooldown(server, NativeArgs(interp).Float(0));
    return kSliInt;
}

// Takes a snapshot of the buttons down at this moment and gives it to the event server as its
// suppression set. Both the server and the pad must exist, or nothing changes.
int32_t NPadClear(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    evtServer* server = evtServer_Get();
    const PadInputState* pad = PadInput_Player(0);
    if (server == nullptr || pad == nullptr) return kSliInt;
    uint32_t held = 0;
    // Bit c stands for control c, so buttons 0 and 3 held give 1 | 8 = 9. The shift needs
    // kEvtButtonCount to stay at 32 or below.
    for (int32_t c = 0; c < kEvtButtonCount; ++c)
        if (pad->IsDown(c)) held |= 1u << c;
    // Controls outside the enabled mask are left out of the snapshot: held 9 with mask 1 passes on
    // 1.
    evtServer_SnapshotSuppression(server, held & pad->GetEnabledMask());
    return kSliInt;
}

// The calling behaviour's pad receiver; a level host has none.

int32_t NPadEvents(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    (void)bhvrClient_SetPadEvents(Native_BehaviourClient(interp), NativeArgs(interp).Bool(0));
    return kSliInt;
}

// Answers for the calling behaviour's own client, the same one that NPadEvents switches.
int32_t NArePadEventsEnabled(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    return NativeBoolResult(result, bhvrClient_ArePadEventsEnabled(Native_BehaviourClient(interp)));
}

/// Only while the receiver's slot repeats nothing: a running repeat keeps its rate.
int32_t NPadRepeat(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    if (evtReceiver* receiver = bhvrClient_PadReceiver(Native_BehaviourClient(interp)))
        evtServer_SetRepeat(evtServer_Get(), receiver, NativeArgs(interp).Float(0));
    return kSliInt;
}

// --- movies ----------------------------------------------------------------------------------

constexpr uint8_t kMovieModeBits = 0x0E;

// Requests a movie by name, then stores the mode from the second argument in the request's flags.
// Asking again for the pending movie, in whatever letter case, returns early and leaves its mode
// alone.
int32_t NBufferMpeg(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const char* name = a.String(0);
    // A reference to the live request, not a copy: the name test after Movie_Request relies on
    // seeing what that call changed.
    MovieRequest& movie = Movie_State();
    if (!Named(name) || strcasecmp(name, movie.movieName) == 0) return kSliInt; // pending already
    Movie_Request(true, name);
    if (strcasecmp(name, movie.movieName) != 0) return kSliInt; // refused (logged there)
    // Three mode bits are kept and moved up by one to fit kMovieModeBits: 5 becomes 0x0A, and 9 is
    // cut to 1 and becomes 2.
    const auto mode = static_cast<uint8_t>((a.Int(1) & 7) << 1);
    // Only the mode bits are replaced; the other flags of the request keep their values.
    movie.flags = static_cast<uint8_t>((movie.flags & ~kMovieModeBits) | mode);
    return kSliInt;
}

int32_t NMpeg(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    Movie_Play(true, a.String(0), a.String(1));
    return kSliInt;
}

// Forwards commands 0, 1 and 2 and ignores other numbers, so Movie_Control sees no command outside
// that range.
int32_t NControlMpeg(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const int32_t command = NativeArgs(interp).Int(0);
    if (command >= 0 && command <= 2) Movie_Control(command);
    return kSliInt;
}

// Each row ties a script name to its body, and several names may share one. In the third column
// the result letter stands before the underscore and the argument letters after it: "i_iss" goes
// with a body that returns kSliInt and reads an int and two strings. Keep it in step with the
// arguments the body reads.
sliNativeEntry g_soundBodies[] = {
    {"Sound", &NSound, "i_s", 0},
    {"TriggerWwiseEvent", &NSound, "i_s", 0},
    {"StopSound", &NStopSound, "i_s", 0},
    {"SetWwiseState", &NSetWwiseState, "i_ss", 0},
    {"SetWwiseSwitch", &NSetWwiseSwitch, "i_iss", 0},
    {"SetWwiseRTPCValue", &NSetWwiseRtpc, "i_isf", 0},
    {"StartMusic", &NStartMusic, "i_sf", 0},
    {"StartMusicFadeIn", &NStartMusic, "i_sf", 0},
    {"StartMusicSting", &NStartMusic, "i_sf", 0},
    {"StopMusic", &NStopMusic, "i_f", 0},
    {"PadState", &NPadState, "i_i", 0},
    {"PadEventsOffTimed", &NPadEventsOffTimed, "i_f", 0},
    {"PadClear", &NPadClear, "i", 0},
    {"PadEvents", &NPadEvents, "i_b", 0},
    {"ArePadEventsEnabled", &NArePadEventsEnabled, "b", 0},
    {"PadRepeat", &NPadRepeat, "i_f", 0},
    {"BufferMpeg", &NBufferMpeg, "i_s...", 0},
    {"Mpeg", &NMpeg, "i_s...", 0},
    {"ControlMpeg", &NControlMpeg, "i_i...", 0},
};

} // namespace

// The count is written without a test, so the pointer must not be null. The table is static and
// stays owned here.
const sliNativeEntry* LevelNatives_SoundBodies(size_t* count) {
    *count = std::size(g_soundBodies);
    return g_soundBodies;
}
