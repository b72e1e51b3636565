// The prop nodes' engine side: the nearest grab of a prop in the level's prop pool, the prop's
// matrices, the creature's held prop, attaching through the prop's carry record and dropping it
// upright (or removing it). The creature's and the prop's joint references are not resolved yet,
// so SCR_PropAttach still stops at its attach joint in the game.
#pragma once

class goProp;
class goSoldier;

void PropNodeEngine_Install();
/// The held prop of a creature (null for none); a prop released elsewhere is no longer held.
goProp* PropNodeEngine_HeldProp(goSoldier* creature);
