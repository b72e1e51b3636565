// Page protection in a platform-neutral form: three access bits (1 read, 2 write,
// 4 execute) over the system's page protection values. Any thread.
#pragma once

#include <cstdint>

constexpr uint32_t kPageAccessRead = 1;
constexpr uint32_t kPageAccessWrite = 2;
constexpr uint32_t kPageAccessExecute = 4;

/// What Page_Query finds about the pages at an address.
struct PageRegionInfo {
    void* base;        ///< first page of the region (the page holding the address)
    uint64_t size;     ///< bytes from base to the end of the region
    uint32_t access;   ///< page access bits
    uint32_t reserved; ///< always 0
};

/// The access bits of a Windows page-protection value (its low byte; modifiers ignored).
uint32_t Page_AccessFromProtection(uint32_t protection);
/// The protection for `access & 7`; write always brings read with it.
uint32_t Page_ProtectionFromAccess(uint32_t access);
/// The region holding `address`; base 0, size 0 and no access when the query fails.
PageRegionInfo Page_Query(const void* address);
/// Sets the protection of the pages covering [address, address + size). A failure leaves
/// them as they were.
void Page_Protect(void* address, uint64_t size, uint32_t access);
