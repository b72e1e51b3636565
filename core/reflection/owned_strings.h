// The owned-string registry: the texts that Field_SetOwnedString gave to string fields, keyed
// by the address of the field's storage. A text is freed when the same storage receives a new
// one, or when the instance holding the storage goes (Field_ReleaseOwnedStrings).
//
//   Field_SetOwnedString(&record->Name, "Gate");   // the registry owns the copy
//   ...
//   Field_ReleaseOwnedStrings(record, sizeof(*record)); // before or after the record dies
//
// Texts live in the registry's own allocation, never in the heap of the instance or its
// package, so resetting that heap cannot leave the registry holding a stale block.
#pragma once

#include <cstddef>
#include <cstdint>

/// Copies text (null reads as empty) into a new block, stores its address at `storage` and
/// frees the text the registry held for that storage, if any. False when no memory is left;
/// the storage is then untouched. Any thread; the registry is locked.
bool Field_SetOwnedString(void* storage, const char* text);

/// Frees the texts owned for storage addresses in [begin, begin + size) and forgets them.
/// Never reads the instance, so it may run after the instance's memory is gone. Returns the
/// number of texts freed. Any thread.
size_t Field_ReleaseOwnedStrings(const void* begin, size_t size);

/// Number of texts the registry owns. Any thread.
size_t Field_OwnedStringCount();
