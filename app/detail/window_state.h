// The window state for the window's own sources (the procedure writes it).
#pragma once

#include "app/window.h"

WindowState& Window_MutableState();
