/*
 * Turns game state into a save of three sections (main, progression and world state) and back,
 * through the buffers and counters of one shared SaveStream. A full save fills the buffers, builds
 * a slot header from the game's services, then queues header, sections and commit mark. A load
 * only copies a slot's sections into the buffers; SaveGame_ParseLoaded parses them in a later
 * step. Because saves, loads, slot copies and the New Game+ carry-over share those buffers, each
 * replaces what the one before left there. The services and the section codec connect this code to
 * the game and survive SaveGame_Reset.
 */
#include "save/save_game.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/world_map.h"
#include "save/save_stream.h"

#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// The format word opens every main section and is the low half of this hash, taken without regard
// to case. If the hash function or the constant changed alone, the build would stop here.
static_assert(static_cast<uint32_t>(StringHash64NoCase("PC.SGA")) == kSaveFormatWord);

// Session state of the save game. SaveGame_Reset returns it all to these defaults except the
// services and the codec.
struct SaveGameState {
    SaveGameServices services{};
    const SaveSectionCodec* codec = nullptr;
    // This and the save reason are stored as the last eight bytes of the main section and come
    // back from there on a load.
    uint32_t lastMessageId = 0;
    uint32_t saveReason = 0;
    int32_t requiredChunk = 0;
    // When false, SaveGame_Write still fills the buffers and the header but queues nothing, even
    // for a slot named by the caller.
    bool autoSaveEnabled = true;
    bool loadedFromSave = false;
    int32_t loadPhase = 0;
    bool bufferLoaded = false; // a New Game+ carry-over waits in the main buffer
    // Carries a result across a callback: SaveGame_WriteProgressionSection sets it and
    // SaveGame_WriteProgressionAndWorldState returns it.
    int32_t progressionLength = 0;
    char checkpointName[32] = {};
    // The last realm and region text ids that were not 0; a header uses them when the current
    // place has no text.
    int32_t rememberedRealm = 0;
    int32_t rememberedRegion = 0;
    char realmText[kSaveTextSize] = {};
    char regionText[kSaveTextSize] = {};
    SaveGameBookkeeping book{};
};
SaveGameState g_game;

const SaveGameServices& Services() {
    return g_game.services;
}

// The service's clock comes first, with the system time as the fallback. Save times are compared
// between slots that have no sequence number.
int64_t Now() {
    if (Services().now != nullptr) return Services().now();
    return static_cast<int64_t>(std::time(nullptr));
}

constexpr bool InSlotRange(int32_t slot) {
    return slot >= 0 && slot < kSaveSlotCount;
}

// Appends as much as fits and always terminates. The title must already be terminated within its
// size, or the unsigned room would wrap. With 5 characters left, " - " takes 3 and the next text
// gets 2.
void Append(char* title, const char* text) {
    const size_t used = std::strlen(title);
    size_t room = kSlotTitleSize - 1 - used;
    size_t length = std::strlen(text);
    if (length > room) length = room;
    std::memcpy(title + used, text, length);
    title[used + length] = '\0';
}

// Cut at 63 characters, the rest zeroed as the stored block expects.
void CopyText(char (&to)[kSaveTextSize], const char* from) {
    const size_t length = strnlen(from, kSaveTextSize - 1);
    std::memcpy(to, from, length);
    std::memset(to + length, 0, kSaveTextSize - length);
}

// id -1 empties the text; a text id that has no text leaves the remembered one.
void RefreshText(char (&text)[kSaveTextSize], int32_t id) {
    if (id == -1) {
        text[0] = '\0';
        return;
    }
    // The lookup writes to a local buffer, so a lookup that fails halfway cannot damage the
    // remembered text.
    char found[kSaveTextSize] = {};
    if (Services().lookupText != nullptr && Services().lookupText(id, found, sizeof found)) {
        found[kSaveTextSize - 1] = '\0';
        CopyText(text, found);
    }
}

int32_t QuestTextId() {
    const QuestManager& quests = QuestManager::Instance();
    if (!quests.IsLoaded()) return 0;
    // The return-home quest in its set state wins over the current main quest. With quests not
    // loaded or neither quest found the id is 0.
    const Quest* home = quests.Find(StringHash64NoCase(kReturnHomeQuest));
    if (home != nullptr && home->state == kReturnHomeQuestState) return kReturnHomeQuestText;
    const uint64_t main = quests.GetCurrentMainQuest();
    if (main != 0 && quests.Find(main) != nullptr) return quests.GetTitleLams(main);
    return 0;
}

// 0 stands for no text, and SaveSlotHeader_Build then keeps the remembered id.
int32_t TokenText(const MapToken* token) {
    return token != nullptr && token->data != nullptr ? token->data->LamsName : 0;
}

/// Reads a section of a valid slot into its buffer and sets its counter; false on any failure.
bool ReadSlotSections(int32_t slot) {
    SaveStream& stream = SaveData_Stream();
    uint8_t* const buffers[3] = {stream.main, stream.progression, stream.worldState};
    const uint32_t capacity[3] = {kSaveMainSize, kSaveProgressionSize, kSaveWorldStateSize};
    // World state, progression, then main, as the sections were laid down.
    for (int32_t section = 3; section >= 1; --section) {
        uint32_t length = 0;
        if (buffers[section - 1] == nullptr ||
            !SaveData_ReadSlotSection(slot, section, buffers[section - 1], capacity[section - 1], &length)) {
            tb::DebugPrintf("SaveGame: section %d of slot %d cannot be read; the slot is not loaded\n",
                            section, slot);
            // The buffers may now hold sections of two different saves, so no counter may present
            // them as loaded.
            stream.counter[0] = stream.counter[1] = stream.counter[2] = 0;
            return false;
        }
        stream.counter[section - 1] = length;
    }
    return true;
}

/// The header, the three sections and the commit mark into `slot`, in that order.
void QueueSlot(int32_t slot, const SaveSlotHeader& header) {
    const SaveStream& stream = SaveData_Stream();
    const int64_t base = SaveSlot_Offset(slot);
    SaveData_WriteSlotHeader(header, slot);
    // The place of the main section depends on the header's layout flag, while the other two have
    // fixed offsets. The flag must therefore be set before the slot is queued.
    SaveData_QueueWrite(stream.main, stream.counter[0], base + SaveSlot_Section1Offset(header.layoutFlag),
                        true);
    SaveData_QueueWrite(stream.progression, stream.counter[1], base + kSection2Offset, true);
    SaveData_QueueWrite(stream.worldState, stream.counter[2], base + kSection3Offset, true);
    SaveData_CommitSlot(slot);
}

// Asks for all five writes of QueueSlot at once: the header, three sections and the four bytes of
// the commit mark. Asking before the first one keeps a save from being queued in part.
bool HasRoomForSlot() {
    const SaveStream& stream = SaveData_Stream();
    return SaveData_HasRoom({kSlotHeaderSize, stream.counter[0], stream.counter[1], stream.counter[2], 4});
}

// Returns the section's length, or -1 when the buffer is absent or the stream is in error. It does
// not clear an earlier error, so callers do that first.
int32_t WriteMainSection() {
    SaveStream& stream = SaveData_Stream();
    if (stream.main == nullptr) return -1;
    SaveData_OpenStream(kSaveSectionMain, stream.main, kSaveMainSize);
    MainSection_WriteAtCursor();
    SaveData_CloseStream();
    return stream.error != kSaveStreamOk ? -1 : static_cast<int32_t>(stream.counter[0]);
}

// Parses the main buffer's first `size` bytes.
void ReadMainSection(uint32_t size) {
    SaveStream& stream = SaveData_Stream();
    if (stream.main == nullptr) {
        // A missing buffer is recorded as a stream error, because callers of this function judge
        // the read by that error alone.
        SaveData_SetStreamError(kSaveStreamUnderflow);
        return;
    }
    SaveData_OpenStream(kSaveSectionMain, stream.main, size < kSaveMainSize ? size : kSaveMainSize);
    MainSection_ReadAtCursor();
    SaveData_CloseStream();
}

// Declared early for SaveGame_ParseLoaded; the body stands at the end, after the services it
// needs.
bool ReadCheckpointFile();

} // namespace

// The table is copied. A null entry is allowed: its step is skipped or a fallback is used.
void SaveGame_SetServices(const SaveGameServices& services) {
    g_game.services = services;
}

const SaveGameServices& SaveGame_Services() {
    return g_game.services;
}

// Only the pointer is kept, so the codec must outlive its use here. Null selects the framing-only
// codec.
void SaveGame_SetSectionCodec(const SaveSectionCodec* codec) {
    g_game.codec = codec;
}

const SaveSectionCodec& SaveGame_SectionCodec() {
    return g_game.codec != nullptr ? *g_game.codec : SaveGame_FramingOnlyCodec();
}

// Gives the save-data layer its way back into this code. Its own steps can then request a full
// save, build one section or number the slots without knowing the game.
void SaveGame_FillSaveDataServices(SaveDataServices* services) {
    services->writeFullSave = [](uint8_t flag, int32_t slot, int32_t reason) {
        return SaveGame_Write(flag != 0, slot, reason);
    };
    services->buildSection2 = &SaveGame_WriteProgressionSection;
    services->writePlayerState = &SaveGame_WriteWorldStateOnly;
    services->deriveSequence = &SaveSlots_ScanLatest;
    services->setDescription = [] { SaveThumbnail_Publish(); };
    services->setRequestValue = [](int32_t value) { g_game.book.requestValue = value; };
    services->setLastCheckpointTime = [](float seconds) { g_game.book.lastCheckpointTime = seconds; };
    services->sections = &SaveGame_Sections;
}

// Saving.

void MainSection_WriteAtCursor() {
    // The order written here (format word, main blocks, level section, message id, reason) is the
    // order MainSection_ReadAtCursor expects; change both together. The stream must already be
    // open on the main buffer.
    const uint32_t format = kSaveFormatWord;
    SaveData_WriteBytes(&format, sizeof format);
    SaveGame_SectionCodec().writeMainBlocks();
    SaveGame_SectionCodec().writeLevelSection();
    SaveData_WriteBytes(&g_game.lastMessageId, sizeof g_game.lastMessageId);
    SaveData_WriteBytes(&g_game.saveReason, sizeof g_game.saveReason);
}

// Writes the main section to memory alone, within the smaller of the given size and the buffer. A
// section that does not fit returns -1.
int32_t MainSection_WriteToBuffer(uint32_t size) {
    SaveStream& stream = SaveData_Stream();
    if (stream.main == nullptr) return -1;
    SaveData_ClearStreamError();
    SaveData_OpenStream(kSaveSectionMain, stream.main, size < kSaveMainSize ? size : kSaveMainSize);
    MainSection_WriteAtCursor();
    SaveData_CloseStream();
    return stream.error != kSaveStreamOk ? -1 : static_cast<int32_t>(stream.counter[0]);
}

// Returns the main section's length, or -1, whether or not anything was queued; a positive result
// does not mean that a slot was written.
int32_t SaveGame_Write(bool toDisk, int32_t slot, int32_t reason) {
    // A reason of 0 or less keeps the earlier one in the main section, although the slot header
    // stores the value as passed. SaveGame_WriteToSlot passes 0, so its header says 0 while the
    // section repeats the last reason.
    if (reason > 0) g_game.saveReason = static_cast<uint32_t>(reason);
    if (Services().refreshPlayerSpawn != nullptr) Services().refreshPlayerSpawn();
    // Each save starts clean: one failed save must not block the later ones.
    SaveData_ClearStreamError();
    const int32_t mainLength = WriteMainSection();
    const int32_t progressionLength = SaveGame_SectionCodec().writeProgression();
    const int32_t worldLength = SaveGame_SectionCodec().writeWorldState();
    // The header is built even for a save that stays in memory, and before the checks below, so it
    // describes the buffers in either case.
    SaveSlotHeader_Build(reason, mainLength, progressionLength, worldLength);
    if (mainLength < 0) tb::DebugPrintf("SaveGame: the main section does not fit; the save is not written\n");

    // A save goes to a slot only when all three sections have content and the queue can take them
    // together.
    if (!toDisk || !g_game.autoSaveEnabled || mainLength <= 0 || progressionLength <= 0 || worldLength <= 0 ||
        !HasRoomForSlot())
        return mainLength;
    if (slot < 0) {
        if (!SaveData_SlotTableLoaded()) return mainLength;
        slot = SaveSlots_PickAutoSlot();
        if (slot < 0) return mainLength;
        // Remembering the automatic choice lets SaveGame_WriteWorldStateOnly rewrite the same slot
        // later; the current slot is cleared so that there is one target.
        SaveData_SetAutoChosenSlot(slot);
        SaveData_SetCurrentSlot(-1);
    } else if (!InSlotRange(slot)) {
        tb::DebugPrintf("SaveGame: slot %d is not a save slot; the save is not written\n", slot);
        return mainLength;
    }
    SaveSlotHeader& header = *SaveData_CurrentSlotHeader();
    // The number is taken after the last refusal, so a save that is turned away uses none up.
    header.sequence = SaveData_GetNextSequence();
    SaveData_SetNextSequence(SaveSequence_Next(header.sequence));
    // The slot table gets the header before the writes are queued, so the next choice of a slot
    // already compares against the new number.
    SaveData_SetSlotHeader(slot, header);
    QueueSlot(slot, header);
    SaveThumbnail_Publish();
    return mainLength;
}

int32_t SaveGame_WriteToSlot(int32_t slot) {
    return SaveGame_Write(true, slot, 0);
}

// Rewrites the world state of the slot in use and leaves its main and progression sections alone.
// The length is returned even when nothing is queued, as after a manual load, which leaves no slot
// in use.
int32_t SaveGame_WriteWorldStateOnly() {
    SaveData_ClearStreamError();
    const int32_t length = SaveGame_SectionCodec().writeWorldState();
    SaveSlotHeader& header = *SaveData_CurrentSlotHeader();
    header.difficulty = Services().difficulty != nullptr ? static_cast<int16_t>(Services().difficulty()) : 0;
    header.saveTime = Now();
    // The automatically chosen slot takes precedence over the current one; with neither, the index
    // is out of range and the checks below stop the write.
    const int32_t slot = SaveData_AutoSlotChosen() ? SaveData_GetAutoChosenSlot() : SaveData_GetCurrentSlot();
    // Starts from the slot's own number, as the shared header may hold that of another save.
    if (InSlotRange(slot)) header.sequence = SaveData_SlotHeaderAt(slot).sequence;
    // The space for the world state depends on the layout, and a longer section is not queued.
    const uint32_t room = header.layoutFlag == 0 ? kSection3MaxLayout0 : kSection3MaxLayout1;
    if (length <= 0 || !InSlotRange(slot) || static_cast<uint32_t>(length) > room ||
        !SaveData_HasRoom({kSlotHeaderSize, static_cast<uint32_t>(length), 4}))
        return length;
    // The header names the new length only when the section goes with it.
    header.section3Length = length;
    // If this slot already has the newest number, the next free number follows it directly and the
    // slot keeps its own. Otherwise another slot was numbered since, and this one takes a fresh
    // number to become the newest again.
    if (SaveData_GetNextSequence() != SaveSequence_Next(header.sequence)) {
        header.sequence = SaveData_GetNextSequence();
        SaveData_SetNextSequence(SaveSequence_Next(header.sequence));
    }
    SaveData_SetSlotHeader(slot, header);
    SaveData_WriteSlotHeader(header, slot);
    SaveData_QueueWrite(SaveData_Stream().worldState, static_cast<uint32_t>(length),
                        SaveSlot_Offset(slot) + kSection3Offset, true);
    SaveData_CommitSlot(slot);
    SaveThumbnail_Publish();
    return length;
}

// Serves as the save-data layer's buildSection2 callback; it fills the buffer and queues nothing
// itself.
int32_t SaveGame_WriteProgressionSection() {
    SaveData_ClearStreamError();
    g_game.progressionLength = SaveGame_SectionCodec().writeProgression();
    return g_game.progressionLength;
}

int32_t SaveGame_WriteProgressionAndWorldState() {
    // The save-data step's soft save: the progression section through its one queueing path,
    // then the world-state rewrite.
    g_game.progressionLength = -1;
    // The call is expected to come back through SaveGame_WriteProgressionSection, which stores the
    // length. If that callback does not run, the -1 set above is returned.
    SaveData_WriteProgressionAndPlayerState();
    return g_game.progressionLength;
}

// The destination comes first. The copy passes through the shared stream buffers and replaces what
// they held, and the game is detached from its slot before the arguments are checked, so even a
// refused copy detaches it.
void SaveGame_CopySlot(int32_t to, int32_t from) {
    SaveData_ClearPendingRequest();
    SaveData_ClearAutoChosen();
    SaveData_SetCurrentSlot(-1);
    if (!InSlotRange(to) || !InSlotRange(from)) {
        tb::DebugPrintf("SaveGame: a copy from slot %d to slot %d is refused\n", from, to);
        return;
    }
    if (!SaveData_SlotTableLoaded() || !SaveData_IsSlotValid(from)) return;
    if (!ReadSlotSections(from)) return;
    // This can be checked only after the read, since the counters now hold the lengths of the
    // copied sections.
    if (!HasRoomForSlot()) {
        tb::DebugPrintf("SaveGame: the save queue has no room to copy slot %d\n", from);
        return;
    }
    SaveSlotHeader& header = *SaveData_CurrentSlotHeader();
    // Title, save time and lengths are kept from the source. Only the sequence number is new, so
    // the copy counts as the latest write.
    header = SaveData_SlotHeaderAt(from);
    header.sequence = SaveData_GetNextSequence();
    SaveData_SetNextSequence(SaveSequence_Next(header.sequence));
    SaveData_SetSlotHeader(to, header);
    QueueSlot(to, header);
    SaveThumbnail_Publish();
}

void SaveGame_SetLastMessageId(uint32_t id) {
    g_game.lastMessageId = id;
}

// The value only rises here. At 3, a chunk of 2 returns 3 and a chunk of 5 returns 5. Loading a
// save may set it lower.
int32_t SaveGame_RaiseRequiredChunk(int32_t chunk) {
    if (chunk > g_game.requiredChunk) g_game.requiredChunk = chunk;
    return g_game.requiredChunk;
}

int32_t SaveGame_IsAvailable() {
    return 1;
}

void SaveGame_EnableAutoSave(bool enabled) {
    g_game.autoSaveEnabled = enabled;
}

bool SaveGame_AutoSaveEnabled() {
    return g_game.autoSaveEnabled;
}

// The lengths are copied, but the pointers lead to the live buffers, so the next save or load
// changes the bytes beneath them.
SaveSections SaveGame_Sections() {
    const SaveStream& stream = SaveData_Stream();
    SaveSections sections{};
    sections.data[0] = stream.main;
    sections.data[1] = stream.progression;
    sections.data[2] = stream.worldState;
    for (int i = 0; i < 3; ++i) sections.length[i] = stream.counter[i];
    sections.streamError = stream.error;
    return sections;
}

// Fills the shared current header from the services. It assigns no sequence number; SaveGame_Write
// does that once the save is accepted.
void SaveSlotHeader_Build(int32_t reason, int32_t mainLength, int32_t progressionLength,
                          int32_t worldLength) {
    const SaveGameServices& services = Services();
    SaveSlotHeader& header = *SaveData_CurrentSlotHeader();
    // Starting from an empty header keeps fields of an earlier save, or of a loaded slot, from
    // showing through where a service is absent.
    header = SaveSlotHeader{};
    header.saveTime = Now();
    header.kind = kSlotKindValid;
    header.buildNumber = SaveData_GetBuildNumber();
    header.difficulty = services.difficulty != nullptr ? static_cast<int16_t>(services.difficulty()) : 0;
    header.playTime = services.playTimeSeconds != nullptr ? services.playTimeSeconds() : 0;
    header.reason = reason;
    header.section1Length = mainLength;
    header.section2Length = progressionLength;
    header.section3Length = worldLength;
    header.requiredChunk = g_game.requiredChunk;
    header.questTextId = QuestTextId();

    const WorldMapData& map = WorldMapData::Instance();
    const uint64_t region = services.playerRegion != nullptr ? services.playerRegion() : 0;
    // A region that is unknown or has no text does not clear the id, so a save made between named
    // places shows the last named region.
    if (region != 0) {
        const int32_t text = TokenText(map.FindRegion(region, 0));
        if (text != 0) g_game.rememberedRegion = text;
    }
    header.regionTextId = g_game.rememberedRegion;
    int32_t realmVariable = 0;
    // Realm values above 7 fall back to image 0: a 5 stays 5, a 9 becomes 0. If the variable
    // cannot be read, the empty header's value stands.
    if (services.levelVariable != nullptr && services.levelVariable("_GBL_CurrentRealm", &realmVariable))
        header.imageId = realmVariable > 7 ? 0 : realmVariable;
    const char* realmName = services.currentRealmName != nullptr ? services.currentRealmName() : nullptr;
    if (realmName != nullptr && realmName[0] != '\0') {
        const int32_t text = TokenText(map.FindRealm(StringHash64NoCase(realmName)));
        if (text != 0) g_game.rememberedRealm = text;
    }
    header.realmTextId = g_game.rememberedRealm;
    header.newGamePlus = services.newGamePlus != nullptr && services.newGamePlus() ? 1 : 0;
    // Set before the header is used, because this flag decides where the main section goes and how
    // long the world state may be.
    header.layoutFlag = 1;

    RefreshText(g_game.realmText, header.realmTextId);
    RefreshText(g_game.regionText, header.regionTextId);
    char quest[kSaveTextSize] = {};
    const bool hasQuest = header.questTextId != -1 && services.lookupText != nullptr &&
                          services.lookupText(header.questTextId, quest, sizeof quest);
    // Terminated here whatever the service wrote, since the title is built with string functions.
    quest[kSaveTextSize - 1] = '\0';
    SaveSlotHeader_BuildTitle(g_game.realmText, g_game.regionText, hasQuest ? quest : nullptr, header.title);
}

// Joins the parts that are present with " - ". Realm "A", region "A" and quest "Q" give "A - Q";
// an empty realm with region "B" gives "B" and no leading dash. With nothing to show, the default
// title is used, so a title is not left empty.
void SaveSlotHeader_BuildTitle(const char* realm, const char* region, const char* quest,
                               char title[kSlotTitleSize]) {
    title[0] = '\0';
    if (realm == nullptr) realm = "";
    // A region named like its realm would repeat the same word, so it is dropped; a null is made
    // empty for the tests below.
    if (region == nullptr || std::strcmp(region, realm) == 0) region = "";
    Append(title, realm);
    if (region[0] != '\0') {
        if (title[0] != '\0') Append(title, " - ");
        Append(title, region);
    }
    if (quest != nullptr && quest[0] != '\0') {
        if (realm[0] != '\0' || region[0] != '\0') Append(title, " - ");
        Append(title, quest);
    }
    if (title[0] == '\0') Append(title, kSaveDefaultTitle);
}

// Slots.

bool SaveSlots_IsValid(int32_t slot) {
    if (!SaveData_SlotTableLoaded()) return false;
    // A negative slot asks about the save in memory: it is valid while the main section has a
    // length.
    if (slot < 0) return SaveData_Stream().counter[0] != 0;
    return SaveData_IsSlotValid(slot);
}

bool SaveSlots_AnyValid() {
    for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
        if (SaveSlots_IsValid(slot)) return true;
    return false;
}

// Chooses the automatic slot to overwrite: the first one that is not valid, otherwise the oldest.
// It returns -1 while the slot table is not loaded, as no slot can be judged then.
int32_t SaveSlots_PickAutoSlot() {
    if (!SaveData_SlotTableLoaded()) return -1;
    for (int32_t slot = 0; slot < kSaveAutoSlotCount; ++slot)
        if (!SaveData_IsSlotValid(slot)) return slot;
    // A slot without a number counts as older than a numbered one. Numbers 5, 4 and 7 pick slot 1,
    // and so do 5, 0 and 7. The numbers are compared with SaveSequence_IsAfter and not with a
    // plain less-than, because they wrap.
    int32_t best = 0;
    for (int32_t slot = 1; slot < kSaveAutoSlotCount; ++slot) {
        const SaveSlotHeader& candidate = SaveData_SlotHeaderAt(slot);
        const SaveSlotHeader& chosen = SaveData_SlotHeaderAt(best);
        if (chosen.sequence == 0) {
            // Among never-numbered slots the oldest goes; nothing numbered replaces one.
            if (candidate.sequence == 0 && candidate.saveTime < chosen.saveTime) best = slot;
        } else if (candidate.sequence == 0 || SaveSequence_IsAfter(chosen.sequence, candidate.sequence)) {
            best = slot;
        }
    }
    return best;
}

// Restores from the slot table what a running game keeps in memory: the latest automatic slot and
// the next sequence number. The save-data layer calls it as deriveSequence.
void SaveSlots_ScanLatest() {
    int32_t latest = -1;
    for (int32_t slot = 0; slot < kSaveAutoSlotCount; ++slot) {
        if (!SaveData_IsSlotValid(slot)) continue;
        if (latest < 0) {
            latest = slot;
            continue;
        }
        const SaveSlotHeader& candidate = SaveData_SlotHeaderAt(slot);
        const SaveSlotHeader& best = SaveData_SlotHeaderAt(latest);
        // Numbers run on through their wrap; a numbered slot is newer than a never-numbered one.
        const bool newer = best.sequence == 0 ? candidate.sequence != 0 || candidate.saveTime > best.saveTime
                                              : candidate.sequence != 0 &&
                                                    SaveSequence_IsAfter(candidate.sequence, best.sequence);
        if (newer) latest = slot;
    }
    // With no valid automatic slot, the stored choice is left as it is.
    if (latest >= 0) SaveData_SetLatestAutoSlot(latest);
    // This pass covers manual slots too, since they draw from the same numbers. If automatic slots
    // hold 8 and 6 and a manual one 9, the latest automatic slot is the one with 8, but the next
    // number follows 9.
    int32_t newest = 0;
    for (int32_t slot = 0; slot < kSaveSlotCount; ++slot) {
        const int32_t sequence = SaveData_IsSlotValid(slot) ? SaveData_SlotHeaderAt(slot).sequence : 0;
        if (sequence != 0 && (newest == 0 || SaveSequence_IsAfter(sequence, newest))) newest = sequence;
    }
    SaveData_SetNextSequence(SaveSequence_Next(newest));
}

int32_t SaveSlots_GetFreeManualSlot() {
    return SaveData_FindFreeManualSlot();
}

bool SaveSlots_IsAutoSaveSlot(int32_t slot) {
    return SaveData_IsAutoSlot(slot); // a negative slot is no slot
}

// Loading.

void SaveGame_Load(int32_t slot, bool startNow) {
    // Old requests are dropped first, so that a save asked for earlier does not run against the
    // slot about to be loaded.
    SaveData_ClearPendingRequest();
    SaveData_ClearAutoChosen();
    if (!InSlotRange(slot)) {
        tb::DebugPrintf("SaveGame: slot %d is not a save slot; nothing is loaded\n", slot);
        return;
    }
    // A manual save loaded detaches the game from its slot: later partial rewrites leave it be.
    SaveData_SetCurrentSlot(slot < kSaveAutoSlotCount ? slot : -1);
    // The current slot has already been set at this point; an invalid slot only leaves the buffers
    // and the header alone.
    if (!SaveData_SlotTableLoaded() || !SaveData_IsSlotValid(slot)) return;
    *SaveData_CurrentSlotHeader() = SaveData_SlotHeaderAt(slot);
    if (!ReadSlotSections(slot)) return;
    // Set once the sections are in the buffers, not once they are parsed. SaveGame_Reset is what
    // clears it.
    g_game.loadedFromSave = true;
    // The save's own chunk replaces the current one even if it is lower: at 4, a save that needs 2
    // sets 2. A save with 0 changes nothing.
    if (SaveData_CurrentSlotHeader()->requiredChunk >= 1)
        g_game.requiredChunk = SaveData_CurrentSlotHeader()->requiredChunk;
    const SaveGameServices& services = Services();
    if (services.markSaveLoad != nullptr) services.markSaveLoad();
    // An immediate start requests a restart and does not consult the suppression; otherwise the
    // suppression can hold back the restart from the checkpoint.
    if (startNow) {
        if (services.requestRestart != nullptr) services.requestRestart();
        return;
    }
    if (services.takeRestartSuppression != nullptr && services.takeRestartSuppression()) return;
    if (services.restartFromCheckpoint != nullptr) services.restartFromCheckpoint();
}

void SaveGame_BeginLoadPhase() {
    if (Services().dropLevels != nullptr) Services().dropLevels();
    g_game.loadPhase = 1;
    // A checkpoint name set before this call is lost, so SaveGame_SetCheckpointName has to come
    // after it.
    g_game.checkpointName[0] = '\0';
}

// Null counts as empty, and a name over 31 characters is cut. The name matters when
// SaveGame_ParseLoaded next runs.
void SaveGame_SetCheckpointName(const char* name) {
    if (name == nullptr) name = "";
    std::strncpy(g_game.checkpointName, name, sizeof g_game.checkpointName - 1);
    g_game.checkpointName[sizeof g_game.checkpointName - 1] = '\0';
}

const char* SaveGame_CheckpointName() {
    return g_game.checkpointName;
}

// Parses what the buffers hold, first replacing their contents from the checkpoint file if that
// name was set. True means that all three sections were read.
bool SaveGame_ParseLoaded() {
    SaveData_ClearPendingRequest();
    // Each load starts clean: a failed save or load before it must not fail it.
    SaveData_ClearStreamError();
    if (g_game.checkpointName[0] != '\0') {
        const bool isCheckpoint = strcasecmp(g_game.checkpointName, kCheckpointName) == 0;
        // The name is used up before the file is read, so a failed read is not repeated by the
        // next parse. A different name is dropped and the buffers are parsed as they are.
        g_game.checkpointName[0] = '\0';
        if (isCheckpoint && !ReadCheckpointFile()) return false;
    }
    SaveStream& stream = SaveData_Stream();
    ReadMainSection(stream.counter[0]);
    // Taken now, because the codec calls below use the same stream and could change its error.
    const bool mainRead = stream.error == kSaveStreamOk;
    const int32_t progression = SaveGame_SectionCodec().readProgression();
    const int32_t world = SaveGame_SectionCodec().readWorldState();
    // Both requests are enabled again before the result is judged, so a save that does not parse
    // does not leave them disabled.
    SaveData_SetRequestDisabled(kSaveRequestPlayerState, false);
    SaveData_SetRequestDisabled(kSaveRequestSoft, false);
    const bool parsed = mainRead && progression >= 0 && world >= 0;
    if (!parsed)
        tb::DebugPrintf(
            "SaveGame: the loaded save does not parse (main %s, progression %d, world state %d)\n",
            mainRead ? "read" : "failed", progression, world);
    return parsed;
}

int32_t SaveGame_LoadPhase() {
    return g_game.loadPhase;
}

void SaveGame_SetLoadPhase(int32_t phase) {
    g_game.loadPhase = phase;
}

void MainSection_Apply() {
    SaveGame_SectionCodec().applyMain();
}

bool SaveGame_LoadedFromSave() {
    return g_game.loadedFromSave;
}

// Fetches progression and world state from the slot again but parses only the world state; the
// main buffer and its counter stay as they were.
void SaveGame_ReloadWorldState(int32_t slot) {
    if (!InSlotRange(slot) || !SaveData_SlotTableLoaded() || !SaveData_IsSlotValid(slot)) return;
    SaveStream& stream = SaveData_Stream();
    uint32_t progression = 0;
    uint32_t world = 0;
    if (stream.progression == nullptr || stream.worldState == nullptr ||
        !SaveData_ReadSlotSection(slot, 2, stream.progression, kSaveProgressionSize, &progression) ||
        !SaveData_ReadSlotSection(slot, 3, stream.worldState, kSaveWorldStateSize, &world))
        return;
    // The counters change only after both reads succeed, so a failure leaves the earlier lengths
    // in place.
    stream.counter[1] = progression;
    stream.counter[2] = world;
    SaveData_ClearStreamError();
    if (progression != 0 && world != 0) SaveGame_SectionCodec().readWorldState();
}

// The counterpart of MainSection_WriteAtCursor, which must use the same order. The result is found
// in the stream's error, as there is no return value.
void MainSection_ReadAtCursor() {
    uint32_t format = 0;
    SaveData_ReadBytes(&format, sizeof format);
    if (SaveData_Stream().error != kSaveStreamOk) return;
    if (format != kSaveFormatWord) {
        // A wrong format word is reported as an underflow, so callers have one error to test, and
        // no block is read from a section of another format.
        SaveData_SetStreamError(kSaveStreamUnderflow);
        return;
    }
    SaveGame_SectionCodec().readMainBlocks();
    SaveGame_SectionCodec().readLevelSection();
    // The trailer goes to a local first; if the section ends early, the message id and reason in
    // memory keep their values.
    uint32_t trailer[2] = {};
    SaveData_ReadBytes(trailer, sizeof trailer);
    if (SaveData_Stream().error != kSaveStreamOk) return;
    g_game.lastMessageId = trailer[0];
    g_game.saveReason = trailer[1];
}

// First half of the New Game+ carry-over: brings a slot's main section into the buffer for
// SaveGame_ApplyBuffer. A save or load between the two would replace that buffer.
bool SaveGame_ReadCarryOver(int32_t slot) {
    // Cleared before the checks, so a failed call cannot leave an earlier carry-over waiting.
    g_game.bufferLoaded = false;
    if (!InSlotRange(slot) || !SaveData_SlotTableLoaded() || !SaveData_IsSlotValid(slot)) return false;
    SaveStream& stream = SaveData_Stream();
    uint32_t length = 0;
    if (stream.main == nullptr || SaveData_SlotHeaderAt(slot).section1Length <= 0 ||
        !SaveData_ReadSlotSection(slot, 1, stream.main, kSaveMainSize, &length) || length == 0) {
        tb::DebugPrintf("SaveGame: slot %d has no main section to carry over\n", slot);
        return false;
    }
    stream.counter[0] = length;
    g_game.bufferLoaded = true;
    return true;
}

int32_t SaveGame_ApplyBuffer() {
    if (!g_game.bufferLoaded) return -1;
    // The carry-over can be applied once; a second call returns -1, as does one after a failed
    // parse.
    g_game.bufferLoaded = false;
    SaveStream& stream = SaveData_Stream();
    SaveData_ClearStreamError();
    SaveData_OpenStream(kSaveSectionMain, stream.main, stream.counter[0]);
    uint32_t format = 0;
    SaveData_ReadBytes(&format, sizeof format);
    if (!SaveData_Failed() && format == kSaveFormatWord) SaveGame_SectionCodec().readMainBlocks();
    // Tested again after the blocks are read, since the codec may have run past the end of the
    // section.
    const bool read = !SaveData_Failed() && format == kSaveFormatWord;
    SaveData_CloseStream();
    // The level section stays unread: a new game's levels start from their packages.
    if (!read) {
        tb::DebugPrintf("SaveGame: the carried-over main section does not parse; nothing is applied\n");
        // The failure ends here; a leftover error would otherwise reach the next user of the
        // stream.
        SaveData_ClearStreamError();
        return -1;
    }
    // Only the main buffer is carried over: the late apply must not take the compass and the AI
    // table from whatever the progression buffer still holds.
    const uint32_t progression = stream.counter[1];
    stream.counter[1] = 0;
    SaveGame_SectionCodec().applyMain();
    stream.counter[1] = progression;
    return 0;
}

// Reads the section from memory and returns the stream's main counter after closing, or -1 on any
// stream error, including a wrong format word.
int32_t MainSection_ReadFromBuffer(uint32_t size) {
    SaveData_ClearStreamError();
    ReadMainSection(size);
    const SaveStream& stream = SaveData_Stream();
    return stream.error != kSaveStreamOk ? -1 : static_cast<int32_t>(stream.counter[0]);
}

// The game flow's view.

SaveGameBookkeeping& SaveGame_Bookkeeping() {
    return g_game.book;
}

bool SaveGame_SaveDataPresent() {
    return SaveData_SlotTableLoaded();
}

// Needs both a loaded slot table and a main section in the buffer, whether that came from a save
// or a load.
bool SaveGame_CheckpointAvailable() {
    return SaveGame_SaveDataPresent() && SaveData_Stream().counter[0] != 0;
}

void SaveGame_NoteStart() {
    g_game.book.progressIndex = 1;
}

void SaveGame_NoteSettle() {
    SaveData_ClearPendingRequest();
    g_game.book.progressIndex = 0;
    g_game.book.saveInProgress = false;
    g_game.book.state = 3;
}

// Detaches the game from its slot, so a later partial rewrite does not find it through the current
// slot.
void SaveGame_NoteEndLoad() {
    g_game.book.saveInProgress = false;
    SaveData_SetCurrentSlot(-1);
}

void SaveGame_NoteQuit() {
    SaveData_ClearPendingRequest();
    g_game.book.restartPermission = 0;
}

// The services and the codec are set aside and put back, because they are wiring and not session
// state. The stream buffers and the slot table belong to the save-data layer and are not touched.
void SaveGame_Reset() {
    const SaveGameServices services = g_game.services;
    const SaveSectionCodec* codec = g_game.codec;
    g_game = SaveGameState{};
    g_game.services = services;
    g_game.codec = codec;
}

namespace {

bool ReadCheckpointFile() {
    char folder[kSavePathSize] = {};
    // An empty folder name is refused along with a failed call, since the path is built as folder,
    // slash and name, and would otherwise start at the root.
    if (Services().dataFolder == nullptr || !Services().dataFolder(folder, sizeof folder) ||
        folder[0] == '\0') {
        tb::DebugPrintf("SaveGame: no \"%s\" folder; the checkpoint file is not read\n", kCheckpointFolder);
        return false;
    }
    return SaveGame_ReadCheckpointFile(folder);
}

} // namespace
