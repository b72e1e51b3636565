// The behaviour server's broadcast: one event to every client of the server's active contexts
// (paused pause-sensitive contexts skipped), each client at most once per broadcast, with the
// context's package current while its clients run. The layout of a behaviour component record.
// Main thread.
//
//   bhvrServer_BroadcastImmediate(bhvrServer_Get(), event);
#pragma once

#include "gameobjects/creatures/behaviour/bhvr_server.h"

#include <cstdint>

// A behaviour component record: type word, machine name at 12 (56 bytes, the first 15 used),
// option byte at 68, the creator's instance data from 72.
constexpr uint32_t kBhvrRecordNameOffset = 12;
constexpr uint32_t kBhvrRecordNameBytes = 56;
constexpr uint32_t kBhvrRecordOptionOffset = 68;
constexpr uint32_t kBhvrRecordDataOffset = 72;

/// Attached objects deeper than this below a broadcast client's owner are not visited.
constexpr int32_t kGoLinkedDeliveryDepth = 16;
/// Inside a broadcast: the behaviour clients of the objects attached under `object` (its child
/// objects, theirs, deepest first) that the broadcast has not reached yet get the event now
/// (and count as reached). Nothing outside a broadcast.
void goGameObject_DeliverToLinkedBehaviours(bhvrExecutor* executor, goGameObject* object, const bhvrEvent& event);

/// A named value of the context's machines (a parameter of that name, ReadNamedValue without a
/// group): the first client's answer other than 8; 8 when none has it.
int32_t bhvrContext_GetNamedValue(bhvrContext* context, const char* name, uint64_t* out, int32_t element);
/// The first active behaviour context's answer other than 8 (8 when none has it).
int32_t bhvrServer_GetNamedValue(bhvrServer* server, const char* name, uint64_t* out, int32_t element);

void bhvrServer_BroadcastImmediate(bhvrServer* server, const bhvrEvent& event);
/// Whether the client was reached by the broadcast running now (false outside one).
bool bhvrServer_ReachedInBroadcast(const bhvrClient* client);
/// A level's start: every client of the server's contexts in the current package is initialised
/// (a machine not made or not started yet is made and started, with an immediate delivery).
void bhvrServer_RunImmediate(bhvrServer* server);
