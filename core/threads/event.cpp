/*
 * Keeps a system event handle beside a label; setting, resetting and polling go straight to the
 * handle, which must have been created first.
 */
#include "core/threads/event.h"

#include "core/threads/label.h"
#include "shim/win32/sync.h"

void Event_Init(sysEvent* event, const char* label) {
    CopyLabel(event->label, label);
    event->handle = win32::CreateEventA(nullptr, win32::FALSE, win32::FALSE, nullptr);
}

sysEvent* Event_Construct(sysEvent* event, const char* label) {
    Event_Init(event, label);
    return event;
}

void Event_Set(sysEvent* event) {
    win32::SetEvent(event->handle);
}
void Event_Reset(sysEvent* event) {
    win32::ResetEvent(event->handle);
}

bool Event_TryWait(sysEvent* event) {
    // A zero timeout only polls, and a successful wait consumes the signal: after one Event_Set, a
    // first call returns true and a second false.
    return win32::WaitForSingleObject(event->handle, 0) == win32::WAIT_OBJECT_0;
}

void Event_Close(sysEvent* event) {
    if (event->handle != win32::INVALID_HANDLE_VALUE) win32::CloseHandle(event->handle);
}

void Event_Invalidate(sysEvent* event) {
    event->handle = win32::INVALID_HANDLE_VALUE;
}
