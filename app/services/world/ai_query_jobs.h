// The AIs' query records and the AI job pass that serves them. An AI gets a theater-of-operations
// record and a follow point cloud memory on its first ask through "AIUtil", kept while it lives;
// each request keeps a copy of the tweak it named, read from the AI's package (type 798 for the
// theater, 797 for the cloud). CreatureQueries_Kick runs a pending theater request as the AI's
// first query job and a pending follow request as its second, on a worker over the frame's soldier
// snapshot with that thread's own navigation queries; the script reads the result on its next ask.
//
//   AIQueryJobs_Start();   // with the encounter services
//   ... CreatureQueries_Kick(); CreatureQueries_Wait();   // the frame serves what the scripts asked
#pragma once

/// Installs the records behind "AIUtil" and the query hooks of the job pass. Main thread.
void AIQueryJobs_Start();
/// Every record goes; no job may be running.
void AIQueryJobs_Stop();
