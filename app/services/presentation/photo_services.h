// Photo mode in the running game: its host filled with the pause reasons, the frame clock, the
// main view, player 0's pad, the collision casts, the player as its subject, the render models'
// visibility byte, the light server's saved camera and captures read back from the back buffer
// into the pictures folder; its script module; and the effect and post-effect kinds' questions.
// Main thread.
#pragma once

/// Fills photo mode's host and the neighbours that ask photo mode; the game's start-up calls it.
void PhotoServices_Install();
