// The AI fighting's neighbours: the predicates, fight books, decisions and requests read
// creatures, moves and the main view through these; the creature frame refreshes every
// fighting creature's book; "AI:RunDTree" and AI:SetFightIntent reach the decisions. Main thread.
#pragma once

class goSoldier;
struct AIMoveFacts;
struct AIPredHooks;
struct tFightSystem;

/// Installs every hook of gameobjects/creatures/ai/fight. Start-up, after the creature services.
void FightServices_Install();
/// The predicates' hooks into the AI's path, the traversal record and the traverse path node.
void FightServices_InstallMovementPredicates(AIPredHooks* p);
/// The move and motion values of the creature's move system, motion record and kept aim.
bool FightServices_MovementFacts(goSoldier* creature, AIMoveFacts* out);
/// The creature's fight book (made for player and AI creatures by the creature frame); null.
tFightSystem* FightServices_BookOf(goSoldier* creature);
/// Once a frame: books of gone creatures dropped, the global action cooldowns counted down.
void FightServices_FramePass();
/// Every book and held intent dropped (the gameplay release at exit).
void FightServices_Release();
/// The global cooldown list counted down by the global frame step.
void AIPredicateTimers_Advance();
