// Reading and writing process environment variables.
#pragma once

#include <cstdint>

/// The variable's decimal value (leading number, 0 when none) when it has 1 to 63
/// characters; 0 when it is unset, empty or longer.
int32_t Env_GetInt(const char* name);

/// Sets name=value, the value printed with the format into the room a 4096-byte text leaves
/// after "name=". Returns whether the environment accepted it.
bool Env_SetFormatted(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
