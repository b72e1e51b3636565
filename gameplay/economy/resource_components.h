// Resource components: small objects on a wallet's resource record that react when its amount
// changes (experience, a player counter, an attribute, a pickup given or taken, a full stack
// turned into another resource). Declarations are package data; each class registers for one
// type name of the component-type table, and a wallet keeps one fixed pool per type sized from
// the data at start-up, so acquiring a resource never allocates. Game thread.
#pragma once

#include <cstdint>
#include <vector>

namespace dc {
struct tComponent;
}
class goSoldier;
struct ResourceRecord;

namespace resources::components {

class BaseComponent {
public:
    virtual ~BaseComponent() = default;
    virtual bool Initialize() { return true; }
    virtual void Update(float) {}
    virtual void OnAmountChanged(int32_t, bool) {}
    virtual void Shutdown() {}
    virtual void Refresh() {}
    virtual bool WantsInitialize() const { return false; }
    virtual bool WantsUpdate() const { return false; }
    virtual bool WantsShutdown() const { return false; }

    /// The hero's or the companion's creature, by the declaration's ApplyTo; null.
    goSoldier* GetRecipient() const;

    const dc::tComponent* declaration = nullptr;
    ResourceRecord* record = nullptr;
};
static_assert(sizeof(BaseComponent) == 24);

class AddResourceAtThreshold final : public BaseComponent {
public:
    void OnAmountChanged(int32_t previous, bool silent) override;
};
class ModifyAttribute final : public BaseComponent {
public:
    void OnAmountChanged(int32_t previous, bool silent) override;
};
class IncrementPlayerCounter final : public BaseComponent {
public:
    void OnAmountChanged(int32_t previous, bool silent) override;
};
class IncrementXP final : public BaseComponent {
public:
    void OnAmountChanged(int32_t previous, bool silent) override;
};
class RelinquishPickup final : public BaseComponent {
public:
    void OnAmountChanged(int32_t previous, bool silent) override;
};
class NotifyPickup final : public BaseComponent {
public:
    void OnAmountChanged(int32_t previous, bool silent) override;
};

} // namespace resources::components

/// A fixed pool of 24-byte instances of one type.
struct ComponentPool {
    uint8_t* instances = nullptr;
    int32_t elementSize = 24;
    int32_t capacity = 0;
    int32_t used = 0;
};

/// The per-type functions of the registry.
struct ComponentTypeFunctions {
    ComponentPool* (*createPool)(int32_t count) = nullptr;
    resources::components::BaseComponent* (*emplace)(ComponentPool* pool) = nullptr;
    void (*destroy)(resources::components::BaseComponent* instance, ComponentPool* pool) = nullptr;
};

/// A wallet's pools, one per type index (null where no resource declares the type).
struct WalletComponentPools {
    ComponentPool** pools = nullptr;
    uint32_t typeCount = 0;
    uint8_t wantsUpdate = 0;
};

/// Fills the registry for the type table (types it does not name stay unregistered).
void ResourceComponents_RegisterTypes();
const ComponentTypeFunctions* ResourceComponents_Type(int32_t type);
/// Empties the registry (the economy stops).
void ResourceComponents_Forget();
void ResourceComponents_CreatePools(WalletComponentPools& pools);
/// The record's instances in declaration order; stops at the first failure (later slots null).
bool ResourceComponents_Create(WalletComponentPools& pools, ResourceRecord& record);
void ResourceComponents_UpdateAll(float timeStep);
void ResourceComponents_RefreshAll();
void ResourceComponents_ReleaseAll(WalletComponentPools& pools);
/// Frees the pools' memory (after ReleaseAll).
void ResourceComponents_FreePools(WalletComponentPools& pools);
