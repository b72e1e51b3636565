// The package loader's side of the wind leaves: when a package (a level, a forced resource
// package, the player's package) is set up, each of its wind contexts is sized from what the
// package holds (its leaves records and the leaves clients its placed objects carry), the
// packages its "ResourceWads" text names and the pooled objects of its "WAD_" record. Main
// thread (or the loader's fiber), with the package pushed.
//
//   WadStream_SetUpWind(levelContext, nullptr);   // the level: its own "WAD_" record
//   WadStream_SetUpWind(heroPackage, "R_Hero");    // the player's package
#pragma once

#include <cstdint>

class wadContext;

/// `group`: null reads the pools of the package's own "WAD_" record, "" reads none, else the
/// pools of "WAD_" + group. A context whose leaves clients already exist keeps its entries
/// (logged). Answers how many wind contexts were set up.
int32_t WadStream_SetUpWind(wadContext* package, const char* group);

/// The leaves clients the package's placed objects carry (server 16, kinds 3 and 5), split by
/// the range each owner's flags choose: [0] dynamic, [1] static.
void WadStream_CountWindLeaves(wadContext* package, int64_t counts[2]);
