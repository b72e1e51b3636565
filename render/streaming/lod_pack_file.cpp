#include "render/streaming/lod_pack_file.h"

#include "core/system/debug_output.h"
#include "filesystem/resource_path.h"
#include "render/streaming/lod_pack_toc.h"

namespace {

// Bit 4 of the open flags means nothing to the file layer; kept as the pack code passes it.
constexpr uint32_t kLodOpenFlags = 0x10;
constexpr int32_t kLodFileQueue = 1;

} // namespace

LodPackFile::LodPackFile() : io(&own) {
    for (int32_t i = 0; i < kLodReadSlots; ++i) ring[i] = i;
}

LodPackFile::~LodPackFile() {
    Close();
}

void LodPackFile::Open() {
    if (state != kLodFileClosed || key == nullptr) return;
    if (!LodPack_IsPlainName(key->Name(), kLodPackNameSize)) {
        tb::DebugPrintf("LodPackFile: '%.40s' is not a plain pack name; not opened\n", key->Name());
        state = kLodFileFailed;
        return;
    }
    const uint32_t kind = key->Shared() ? kWRK_LodPack : kWRK_Ls;
    state = io->Open(key->Name(), kLodOpenFlags, kind, kLodFileQueue) ? kLodFileOpening : kLodFileFailed;
}

void LodPackFile::PollOpen() {
    if (state != kLodFileOpening || !io->PollOpen()) return;
    state = io->IsReady() ? kLodFileOpen : kLodFileFailed;
}

void LodPackFile::Close() {
    if (state != kLodFileClosed) {
        // Reads still running write into block memory: they end before the file goes.
        io->CancelReads(true, false);
        io->Close();
    }
    state = kLodFileClosed;
}

void LodPackFile::SetRecord(LodPackToc* table) {
    key = table;
    if (state == kLodFileFailed) state = kLodFileClosed;
}

int32_t LodPackFile::PopReadSlot() {
    if (head == kLodRingEmpty) return -1;
    const int32_t tag = ring[head];
    head = static_cast<uint16_t>((head + 1) & (kLodReadSlots - 1));
    // Emptied: both indices start over, so the next tag given back is stored at 0.
    if (head == tail) head = kLodRingEmpty, tail = 0;
    return tag;
}

bool LodPackFile::PushReadSlot(int32_t tag) {
    if (head == tail) return false; // full
    ring[tail] = tag;
    if (head == kLodRingEmpty) head = tail;
    tail = static_cast<uint16_t>((tail + 1) & (kLodReadSlots - 1));
    return true;
}

int32_t LodPackFile::FreeReadSlots() const {
    if (head == kLodRingEmpty) return 0;
    const int32_t used = (tail - head) & (kLodReadSlots - 1);
    return used == 0 ? kLodReadSlots : used;
}

int32_t LodPackFile::ReadIntoNextSlot(void* buffer, uint64_t offset, uint64_t count) {
    const int32_t tag = PopReadSlot();
    if (tag < 0) return -1;
    io->ReadIntoSlot(buffer, offset, count, 0, 0, tag);
    return tag;
}
