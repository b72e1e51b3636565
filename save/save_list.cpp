#include "save/save_list.h"

namespace {
constinit SaveItemPoolHooks g_itemPools = {};
} // namespace

uint32_t SaveListItem::GetKind() const {
    return SaveItem_RespawnKind(kind);
}

uint32_t SaveItem_RespawnKind(eSaveItemKind kind) {
    switch (kind) {
    case eSaveItemKind::kEnemy:
        return kSaveRespawnEnemy;
    case eSaveItemKind::kReactive:
        return kSaveRespawnReactive;
    case eSaveItemKind::kObject:
        return kSaveRespawnObject;
    default:
        return kSaveRespawnNone;
    }
}

eSaveItemKind SaveItem_KindOfRespawn(uint32_t respawnKind) {
    switch (respawnKind) {
    case kSaveRespawnEnemy:
        return eSaveItemKind::kEnemy;
    case kSaveRespawnReactive:
        return eSaveItemKind::kReactive;
    case kSaveRespawnObject:
        return eSaveItemKind::kObject;
    default:
        return eSaveItemKind::kCount;
    }
}

void SaveList::Append(SaveListItem* item) {
    if (head == nullptr) {
        item->next = item;
        item->prev = item;
        head = item;
    } else {
        SaveListItem* tail = head->prev;
        item->prev = tail;
        item->next = head;
        tail->next = item;
        head->prev = item;
    }
    ++count;
}

void SaveList::Unlink(SaveListItem* item) {
    if (count == 1) {
        head = nullptr;
    } else {
        item->prev->next = item->next;
        item->next->prev = item->prev;
        if (head == item) head = item->next;
    }
    item->next = item;
    item->prev = item;
    --count;
}

SaveListItem* SaveList::PopFront() {
    SaveListItem* first = head;
    if (first != nullptr) Unlink(first);
    return first;
}

void SaveList_Clear(SaveList* list) {
    while (SaveListItem* item = list->PopFront()) SaveItems_Release(item);
}

void SaveItems_InstallPools(const SaveItemPoolHooks* hooks) {
    g_itemPools = hooks != nullptr ? *hooks : SaveItemPoolHooks{};
}

SaveListItem* SaveItems_Acquire(eSaveItemKind kind) {
    return g_itemPools.acquire != nullptr ? g_itemPools.acquire(kind) : nullptr;
}

SaveListItem* SaveItems_Scratch(eSaveItemKind kind) {
    return g_itemPools.scratch != nullptr ? g_itemPools.scratch(kind) : nullptr;
}

void SaveItems_Release(SaveListItem* item) {
    if (item != nullptr && g_itemPools.release != nullptr) g_itemPools.release(item);
}
