// The action rank's view of the running game: the player's creature and the main camera, the
// soldiers hostile to the player, and the tuning asset; and the creature API's rank queries,
// which answer from its front table. Beside it the time dilation's game side: the player's
// time-scale factor and the cinematic-skip load screen. Main thread.
//
//   ActionRankGameWorld_Install();        // game initialisation, once
//   TimeDilationGame_Install();
//   ActionRank_Update();                  // the frame step (was UIThreatIndicators_Update)
#pragma once

#include <cstdint>

class goSoldier;

void ActionRankGameWorld_Install();
void TimeDilationGame_Install();

/// a and b are different soldiers whose teams are hostile.
bool ActionRank_AreHostile(const goSoldier* a, const goSoldier* b);
/// The soldier of rank i (null outside the table or when its object is gone).
goSoldier* ActionRank_SoldierAt(int32_t i);
/// The first soldier in rank order in the bucket.
goSoldier* ActionRank_FirstWithBucket(uint8_t bucket);
/// The soldier of the bucket nearest to the position (the first wins a tie).
goSoldier* ActionRank_NearestWithBucket(const float position[3], uint8_t bucket);
