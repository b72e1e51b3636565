// Labelled auto-reset events. A handle of -1 marks an event that does not exist.
#pragma once

#include "shim/win32/handle.h"

struct sysEvent {
    win32::HANDLE handle;
    char label[56];
};

/// Creates an unnamed auto-reset event, not signalled.
void Event_Init(sysEvent* event, const char* label);
sysEvent* Event_Construct(sysEvent* event, const char* label);
void Event_Set(sysEvent* event);
void Event_Reset(sysEvent* event);
/// True when the event was signalled, which also resets it. Never blocks.
bool Event_TryWait(sysEvent* event);
/// Closes unless the handle is -1.
void Event_Close(sysEvent* event);
void Event_Invalidate(sysEvent* event);
