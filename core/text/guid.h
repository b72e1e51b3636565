// 128-bit GUIDs (four 32-bit words; text of 8-4-4-4-12 upper-case hex digits) and GUID lists:
// the path of GUIDs from the outermost object to a nested one, at most 24 entries, written
// joined by ".". Plain values; any thread.
//
//   Guid id = Guid_Create();
//   char text[kGuidTextSize];
//   id.ToString(text); // "1B4E28BA-2FA1-11D2-883F-0016D3CCA427"
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kGuidTextLength = 36;
constexpr size_t kGuidTextSize = 37;

struct Guid {
    uint32_t w0, w1, w2, w3;

    /// Writes the 36-character text and a NUL into `buffer` (37 bytes).
    void ToString(char* buffer) const;
    bool operator==(const Guid&) const = default;
};
static_assert(sizeof(Guid) == 16);

/// A new random GUID from the system's UUID generator. The zero GUID, with a logged error,
/// when the generator fails.
Guid Guid_Create();
/// Parses the text form: characters 0-7, 9-12, 14-17, 19-22, 24-35 are hex digits (others
/// read as 0; the separators are not examined). An empty text, or one shorter than 36
/// characters, leaves `guid` unchanged and answers false; nothing past the text is read.
bool Guid_FromString(Guid* guid, const char* text);
/// SHA-1 of the namespace's 16 bytes in memory order, then the name; the digest's first
/// 16 bytes read as big-endian words. No version or variant bits.
Guid Guid_FromNameSha1(const Guid& nameSpace, const char* name);
/// MD5 of the name; the digest read as big-endian words.
Guid Guid_FromNameMd5(const char* name);
/// BytesHash64 of the 16 bytes in memory order, seed 0.
uint64_t Guid_Hash(const Guid& guid);

constexpr uint32_t kGuidListCapacity = 24;
/// Room for the text of a full list.
constexpr size_t kGuidListTextSize = kGuidListCapacity * kGuidTextSize;

struct GuidList {
    Guid entries[kGuidListCapacity]; // entries at count and above are zero in made lists
    uint32_t count;
};
static_assert(sizeof(GuidList) == 388);

GuidList GuidList_FromGuid(const Guid& guid);
void GuidList_Copy(GuidList* destination, const GuidList& source);
/// Copies the count entries and the count, leaving the rest of the destination as it was.
void GuidList_Assign(GuidList* destination, const GuidList& source);
/// False (list unchanged, error logged) when the list already holds 24 entries.
bool GuidList_Append(GuidList* list, const Guid& guid);
/// Appends what fits; false when entries had to be left out.
bool GuidList_AppendList(GuidList* list, const GuidList& other);
/// Package data's packed array: a 32-bit count followed directly by count GUIDs (unaligned).
/// `byteSize` is the size of the data that holds it; a count that runs past it is refused
/// before anything is appended.
bool GuidList_AppendArray(GuidList* list, const void* packed, size_t byteSize);
GuidList GuidList_Concat(const GuidList& first, const GuidList& second);
GuidList GuidList_Concat(const GuidList& first, const Guid& guid);
/// The empty list for a count of 0, or for an array that runs past `byteSize`; the first 24
/// entries of a longer one.
GuidList GuidList_FromArray(const void* packed, size_t byteSize);
bool GuidList_Equals(const GuidList& list, const GuidList& other);
/// BytesHash64 over count * 16 bytes of entries, seed 0 (0 for the empty list).
uint64_t GuidList_Hash(const GuidList& list);
/// The last entry: the object's own GUID. The zero GUID for the empty list.
Guid GuidList_Last(const GuidList& list);
/// The text form and a NUL; false (empty text) when `size` is too small.
bool GuidList_ToString(const GuidList& list, char* buffer, size_t size);
/// Zeroes the list, then reads GUID texts separated by any one character. Stops at a text
/// that ends inside a GUID or after 24 entries (logged); answers false then.
bool GuidList_Parse(GuidList* list, const char* text);
/// A copy without directly repeated runs of entries: A B C B C D gives A B C D.
GuidList GuidList_CollapseRepeats(const GuidList& list);
