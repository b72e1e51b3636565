// World-marker drivers: animations whose time and texts whose choice follow game state (meters,
// pickup timers, attributes, stat comparisons, the rage-grab count). A driver acts only when its
// value changed; eight values per entry remember the last ones (animations first, then texts);
// drivers beyond the eighth run without change detection. Main thread.
//
//   float x = MPIcon_EvaluateDriver(anim, owner, 2.0f, 0.1f);   // <= -1: no value
//   MPIcon_RunDrivers(element, entry, iconObject);
#pragma once

class goGameObject;
class UIMarkerElement;
struct UIMarkerEntry;
struct tMPIconAnim;

float MPIcon_EvaluateDriver(const tMPIconAnim& driver, goGameObject* owner, float range, float floor);
void MPIcon_RunDrivers(UIMarkerElement* element, UIMarkerEntry* entry, goGameObject* object);
