// "SoundEmitter", the script class of one sound emitter of a game object: the memoized box of
// the emitter's client id (LuaPushScriptObject), so one emitter always gives the same userdata.
// Methods act at once on the emitter (start, ring out, loop, stop, queries, obstruction); the
// fields "PlayingAnything" and "Name" read it; "__eq" compares the emitters, "__isnil" is true
// once the emitter is gone. VM thread (the game thread).
//
//   local e = LuaPushScriptObject(L, emitter)    -- from C++; in Lua:
//   e:StartLoop("Amb_Fire_Loop") ... e:StopLoop("Amb_Fire_Loop")
#pragma once

struct lua_State;

namespace sound::wwise {
class WwiseEmitter;
}

/// Attaches the methods, fields, metamethods and text to the class; once, before any VM.
void LuaSoundEmitterClassInit();
/// The emitter a "SoundEmitter" box still resolves to, or null; never raises.
sound::wwise::WwiseEmitter* LuaToSoundEmitter(lua_State* L, int index);
/// The same, or the unbox error for the index naming "SoundEmitter".
sound::wwise::WwiseEmitter* LuaCheckSoundEmitter(lua_State* L, int index);
/// Pushes the emitter's box, or nil for null.
void LuaPushSoundEmitter(lua_State* L, sound::wwise::WwiseEmitter* emitter);
