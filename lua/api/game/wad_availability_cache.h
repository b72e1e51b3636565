// Whether a package's file ("exec\wad\PC_LE\<name>.wad" through the mount table) is present,
// remembered per name with the frame of the last look: a question between two looks touches no
// file, and each name is looked at again 60 to 90 frames later (a jitter from its name hash).
// Names match ignoring ASCII case (the scan, in insertion order, compares a folded-name key kept
// beside each entry and confirms by name); the form asked first is stored. Package builds count every
// package as present and never fill the cache. Main thread.
//
//   WadAvailabilityCache_SetFrameSource(&Frame_Number);   // app start
//   if (Package_IsAvailable("WAD_Msp100_Base")) ...
#pragma once

#include <cstdint>

constexpr uint32_t kWadAvailabilityNameSize = 32;
constexpr uint32_t kWadAvailabilityCapacity = 768;
constexpr uint32_t kWadAvailabilityRecheckFrames = 60;
constexpr uint32_t kWadAvailabilityJitterModulus = 31;

struct WadAvailabilityEntry {
    char name[kWadAvailabilityNameSize]; // as first asked, at most 31 characters
    uint32_t lookFrame;
    uint8_t present;
};

/// Letters, digits, '_' and '-', 1 to 31 of them: nothing else reaches the file system.
bool WadAvailability_IsValidName(const char* name);
/// The 32-bit name hash of the question's form (h += c; h *= 1025; h ^= h >> 6) mod 31.
uint32_t WadAvailability_Jitter(const char* name);

/// The cache's answer at the current frame (the installed frame source; 0 without one).
bool WadAvailabilityCache_IsPresent(const char* name);
/// The same at frame `frame`. An invalid name is absent and never stored; a full cache answers
/// from the file system without storing.
bool WadAvailabilityCache_IsPresentAt(const char* name, uint32_t frame);
void WadAvailabilityCache_SetFrameSource(uint32_t (*frame)());

/// The package-availability query: true in a package build, else the cache's answer.
bool Package_IsAvailable(const char* name);
void Package_SetPackageBuild(bool isPackage);
/// Where the package-build answer comes from (the boot options' "is-package"); null: the flag.
void Package_SetPackageBuildSource(bool (*isPackage)());

uint32_t WadAvailabilityCache_Count();
const WadAvailabilityEntry* WadAvailabilityCache_Entries();
/// Empties the cache (tests; the game never clears it).
void WadAvailabilityCache_Reset();
