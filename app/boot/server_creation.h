// Server creation at start-up and the frame's pause step. Game initialisation resets the server
// table and creates every module's server once, in a fixed order, each registering under its
// id; a kind whose module is not built yet creates nothing (its seam says so) and its table
// entry stays null. The pause step turns the pause, resume, halt and un-halt requests into
// calls on the servers, in a fixed server order. Main thread.
#pragma once

#include "app/seams.h"

#include <cstddef>
#include <cstdint>

class svrServerBase;

// Request and state flags, cleared by svrResetServerTable (svrHaltPausable is the framework's).
extern uint8_t svrPauseRequested;
extern uint8_t svrResumeRequested;
extern uint8_t svrHaltRequested;
extern uint8_t svrUnhaltRequested;
/// The game is paused (the last applied pause or resume).
extern uint8_t svrPaused;

void svrRequestPause();
void svrRequestResume();
void svrRequestHalt();
void svrRequestUnhalt();

/// Makes the server of a creation kind from the current heap; null when it cannot.
using svrServerFactory = svrServerBase* (*)();

/// One creation kind: 0-22; kinds 11 and 12 create nothing (the render-server record makes the
/// model and particle servers).
struct svrServerKind {
    int32_t kind;
    int32_t serverId; // 0 for kinds 11 and 12
    const char* className;
    eSeam seam;              // what stands in while the module is not built (kCount: none)
    svrServerFactory create; // null while the module is not built
};
constexpr int32_t kSvrCreationKinds = 23;
const svrServerKind* svrServerKinds(size_t* count);

/// Clears the 25 table entries, takes the 1-byte placeholder block, resets the package loader's
/// parent stack and clears every request and state flag.
void svrResetServerTable();
/// The server of a kind, created and registered; null for kinds 11 and 12, unknown kinds, a
/// module that is not built, or a failed allocation (nothing registered then).
svrServerBase* svrCreateServer(int32_t kind);
/// Every server in the fixed order: kinds 0, 21, 1, 2; the event server; kinds 3-9; 20, 10;
/// the render-server record (servers 12 and 13); kinds 13-16, 22, 17, 18, 19.
void svrCreateAllServers();
/// Destroys every server in the table, newest id order reversed (exit).
void svrDestroyAllServers();

/// Once a frame: a pause request pauses (else a resume request resumes) the servers in their
/// fixed orders, then a halt (else an un-halt) request sets (clears) svrHaltPausable.
void svrPauseStep();
void svrPauseAllServers();
void svrResumeAllServers();

/// The ids svrPauseAllServers and svrResumeAllServers visit, in order; -1 marks the event
/// server's paused flag.
const int32_t* svrPauseOrder(size_t* count);
const int32_t* svrResumeOrder(size_t* count);

/// Tests and later modules: the factory of a kind (null: the module is not built).
void svrSetServerFactory(int32_t kind, svrServerFactory factory);

/// The event server's paused flag while the event server record exists (game-object core).
bool svrEventServerPaused();
