// The creature status hosts: the meters' (ms::MeterHooks: attribute-scaled values through the
// pickups' AttributeScale_Apply, the meter-changed UI event through the UI script events, the
// pickups' slot removal for the meter system's revokes) and the soldiers' availability and hot
// effects (SoldierStatusHooks: the availability UI event), with counted seams for the rest (the
// creature's meter handlers and UI marker id, synchronised moves, the move system's combat
// stance, hiding and showing a creature, skeleton joints and effect clients). Main thread.
#pragma once

#include <cstdint>

class goSoldier;

/// Installs both hosts; the gameplay start-up calls it before any creature is made.
void CreatureStatusServices_Install();

/// The kind of the creature object's marker: its marker element's id (3 the player's, 5 the
/// companion's); -1 without an element.
int32_t CreatureMarkerKind(goSoldier* creature);
