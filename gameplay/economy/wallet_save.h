// The wallets in save games: one block per wallet that a save kind selects, in the wallet
// table's order: u64 name hash, i32 R, C, U, then R resource entries {u64 name hash, i32 amount,
// i32 acquisition order} in resource order, C recipe name hashes in recipe order and U rune
// records in list order. There is no other framing: the reader takes the total length.
// Game thread.
//
//   uint8_t block[4096];
//   const uint32_t n = Wallets_WriteSaveBlocks(block, sizeof block, kWalletSaveCheckpoint);
//   if (n <= sizeof block) Wallets_Restore(block, n);
#pragma once

#include <cstdint>

/// The `kAll` wallets (the game-state block).
constexpr int32_t kWalletSaveAll = 3;
/// The `kCheckpointOnly` wallets (the checkpoint block).
constexpr int32_t kWalletSaveCheckpoint = 1;
constexpr uint32_t kWalletBlockHeader = 20;

/// Every wallet the kind selects; the bytes written, or the bytes needed (more than
/// `capacity`, nothing usable written) when they do not fit.
uint32_t Wallets_WriteSaveBlocks(uint8_t* out, uint32_t capacity, int32_t kind);
/// Blocks until `length` is used up. A block whose counts are negative or whose entries pass the
/// end stops the restore (logged) before its wallet is touched; wallets restored before it stay.
/// False for such a block.
bool Wallets_Restore(const uint8_t* data, uint32_t length);
