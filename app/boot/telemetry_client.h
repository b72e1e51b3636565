// The program's side of telemetry: the set-up from the game's facts (session, save location,
// version, boot options, deployment settings), the game facts the events read, the frame's
// sampling switches and the shutdown. Main thread.
#pragma once

class goSoldier;
struct TelemetrySampling;

/// Telemetry_Setup with the program's facts; the service values come from the environment.
void TelemetryClient_Start();
/// The player's telemetry (part of the start): its position samples, and the skip-load check's
/// threshold, draw and "InfiniteSkipLoading" event with the skipped cinematic's name and time.
void TelemetryClient_InstallPlayerHooks();
/// The player's position sample: its world position, its level package's name ("" without one)
/// and "Boating" while it rides, else "Combat" in unsuspended combat, else "Default".
void TelemetryClient_PlayerPositionSample(goSoldier* creature);
const char* TelemetryClient_PlayerGameState(goSoldier* creature);
/// What the frame's 10 s gate tests: on (set up and enabled), this user's bucket when inside
/// the window (else -1), and consent.
void TelemetryClient_Sampling(TelemetrySampling* out);
/// The frame's periodic send, once its gate passed.
void TelemetryClient_SendSample();
/// Shutdown: the game end owed (reason "exit") and one flush, so that it is not lost.
void TelemetryClient_GameEnd();
/// Shutdown: waits until no request holds a body block (at most 15 s), then frees everything.
void TelemetryClient_Drain();
