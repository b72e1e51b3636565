// The level-script interpreter's side that game modules see. The interpreter, its value types,
// the rows of a module's native and variable tables, the natives' view of the interpreter
// (`sliInterpreter`) and the module base class (`sliModule`) are the behaviour-expression
// interpreter's (gameobjects/creatures/behaviour/bhvr_expr.h); the script string heap is this
// module's, installed into the interpreter by `sliStringHeap_InstallText`. Main thread.
//
//   sliInterpreter interp;                       // a script pushed its arguments and their count
//   uint64_t result = 0;
//   int32_t type = GameModule_Instance().CallFunction(&interp, StringHash32NoCase("FadeIn"), &result);
#pragma once

#include "gameobjects/creatures/behaviour/bhvr_expr.h"

#include <cstddef>
#include <cstdint>

// The script string heap: a string value points at text whose preceding byte is its reference
// count; the block starts at that byte. Short strings come from the text heap's script-string
// pool, longer ones from the heap itself.

/// Whether the text lies in the script string heap.
bool sliStringHeap_Owns(const void* text);
/// A new string of the text with count 0 (length + 2 bytes); null when the heap has no room.
char* sliString_New(const char* text);
/// Room for `length` characters and a NUL, count 0; null when the heap has no room.
char* sliString_Alloc(uint32_t length);
/// Drops one reference: the block is freed when the count goes from 1 to 0. A count already 0
/// is logged once and kept (it never wraps to 255); a count of 255 is saturated and kept for good.
void sliString_Release(char* text);
/// Gives the block back whatever its count (strings that were never counted).
void sliString_Free(char* text);
/// Strings of the heap not freed yet.
int32_t sliString_LiveCount();
/// Makes this heap the interpreter's string heap (the game module's first reset does it).
void sliStringHeap_InstallText();
