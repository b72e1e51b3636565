// The movie request: a script names a movie (opened ahead of time), asks for it to play
// full screen or on a material in the world, and may pause, resume or stop it. One request at a
// time, advanced one step a call by Movie_Update (first in the game module's update).
//
//   Movie_Request(false, "intro");
//   Movie_Play(false, nullptr, nullptr);   // full screen unless an interface overlay is up
//   /* each frame */ Movie_Update();
//
// Main thread only.
#pragma once

#include "cinematics/cine_neighbours.h"

#include <cstdint>

constexpr int32_t kMovieNameChars = 56; // 55 and the terminator
constexpr uint8_t kMoviePlayRequested = 0x01;
constexpr uint8_t kMovieFromLevelEntity = 0x10;
constexpr uint8_t kMovieOwnFlags = 0x1F; // bits 5..7 belong to other users
/// The load token's value while the movie opens its file.
constexpr int32_t kMovieLoadToken = 2;
constexpr int32_t kUiEvtMovieCancelled = 10051;
constexpr int32_t kUiEvtMovieStopped = 10052;

struct MovieRequest {
    bool requested;
    int32_t state; // 0..8
    char movieName[kMovieNameChars];
    char materialName[kMovieNameChars]; // "MAT_" + material, empty for the default
    uint8_t flags;
    char playingMovieName[kMovieNameChars];
    char playingMaterial[kMovieNameChars]; // without "MAT_"
    const void* materialOwner;
    bool coversScreen;
    int32_t displayMode; // bit 1: in the world
};
MovieRequest& Movie_State();

/// What the request reads of the game flow, the interface and the packages; the app installs
/// them. A null member gives the neutral answer (no token, in game, not paused, no overlay,
/// no material, no death movie).
struct MovieHooks {
    int32_t* (*loadToken)();
    bool (*inGame)();
    bool (*gamePaused)(); // any pause reason or the game-paused flag
    bool (*interfaceOverlay)();
    /// The package owning the material client of that name (global names, then streamed, then
    /// loaded packages); null when none has it.
    const void* (*findMaterialOwner)(const char* materialName);
    const char* (*deathMovieName)();
    bool (*stopPauseTimer)();    // true when it ran
    void (*clearPauseReason0)(); // and the any-reason byte recomputed
    void (*postEvent)(int32_t id, uint64_t a, uint64_t b, uint64_t c);
};
void Movie_InstallHooks(const MovieHooks* hooks);

/// Names the movie to open; a name of more than 55 characters, of characters other than letters,
/// digits, "_", "-" and ".", or with "..", is refused with a log line (as is such a material).
void Movie_Request(bool fromLevelEntity, const char* name);
void Movie_Play(bool fromLevelEntity, const char* name, const char* material);
/// 0 stop, 1 pause, 2 resume (the pause timer stopped first).
void Movie_Control(int32_t kind);
void Movie_Stop();
bool Movie_IsReady();
void Movie_Update();
bool Movie_CoversScreen();
/// The purge: stops the movie when its material's package is the one going.
void Movie_StopIfIn(const WadMemoryRange& range);
