// The profile's calls into its services; a missing service answers none.
#pragma once

#include <cstdint>

int32_t ProfileServices_Version();
int32_t ProfileServices_PickupIndex(const char* name);
const char* ProfileServices_PickupName(int32_t index);
int32_t ProfileServices_PickupSlot(int32_t index);
void ProfileServices_Send343(uint8_t value);
