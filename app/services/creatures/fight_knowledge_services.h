// The fight knowledge of the running game: the player's creature holds one (its AIs' positions
// and sight around it), kicked after its fight book in the creature frame and waited for before
// the scripts' update; the inputs the AIs' scripts set, cleared at each think; the entries the
// Lua AI class and the fight book read. Main thread.
#pragma once

#include <cstdint>

class FightKnowledge;
class goAI;
class goSoldier;
struct FightKnowledgeInput;
struct tFightSystem;

/// Hooks AI:SetFightKnowledgeInputs' record and AI:GetFightKnowledge in. Start-up.
void FightKnowledgeServices_Install();
/// After the focus's fight book: its next frame, with every AI that asks to take part.
void FightKnowledgeServices_Kick(goSoldier* focus, tFightSystem* book, float dt);
/// Every kicked holder waited for and swapped (the focus's state flag 0x200000 skips it).
void FightKnowledgeServices_WaitAll();
/// Frames of the creature's fight knowledge completed so far (0 without a holder).
uint32_t FightKnowledgeServices_FramesOf(const goSoldier* creature);
/// The holder of a creature (the player's), null for others.
FightKnowledge* FightKnowledgeServices_HolderOf(const goSoldier* creature);
/// The record an AI's script set; null when it has none.
const FightKnowledgeInput* FightKnowledgeServices_InputOf(goAI* ai);
/// The record a request carries: at once, or after the clear when the AI thinks this frame.
void FightKnowledgeServices_SetInput(goAI* ai, const FightKnowledgeInput& input);
/// A think's clear, then the records its requests held.
void FightKnowledgeServices_ClearForThink(goAI* ai);
void FightKnowledgeServices_ApplyHeld(goAI* ai);
/// The soldier's obstruction time in the holder's last completed frame (0 without an entry).
float FightKnowledgeServices_ObstructionTime(const FightKnowledge* holder, const goSoldier* soldier);
/// The soldier's entry in the focus's last completed fight knowledge (the predicates' view).
bool FightKnowledgeServices_EntryFor(goSoldier* focus, goSoldier* soldier, float position[3], uint8_t* clear);
/// Holders and records dropped (gameplay release).
void FightKnowledgeServices_Release();
