// The move system's neighbours at start-up: the move system installed behind the game-object
// core's seams, and what it asks of the app's modules (a move's clip in the creature's animation
// set, the animation client's rate, the main view's sphere test).
#pragma once

void MovementServices_Install();
