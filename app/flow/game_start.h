// Starting the game from the main menu (a save slot or a new game) and the shell mode (the
// main menu's state: file reads get a larger share of the IO worker). Main thread.
#pragma once

#include <cstdint>

/// The IO worker's requests per pass while the shell is shown.
constexpr int32_t kShellRequestsPerPass = 32;

/// A slot of 0 or more loads that save; a negative slot starts a new game.
void GameFlow_StartGame(int32_t slot);
void GameFlow_StartNewGame();
/// `leaving` false enters the shell, true leaves it.
void GameFlow_SetShellMode(bool leaving);
bool GameFlow_InShell();
/// The in-shell flag alone (the script variable "inShell").
void GameFlow_SetInShellFlag(bool inShell);
