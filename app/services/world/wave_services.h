// The enemy wave encounters in the game: their world (level entities, the player, navigation,
// the enemy respawn through the entity creators, "EVT_WAVE_DONE" as a level event and a run
// report line), started by "WAV_" creator entities, updated once per frame, told of removed
// enemies and of unloaded levels. Main thread.
#pragma once

#include <cstdint>

class EntityClient;
class SaveBitReader;
class SaveBitWriter;
class goGameObject;
class wadContext;

void WaveServices_Install();
/// The level native "WaveControl" (after the natives' table is installed).
void WaveServices_BindNatives();
/// The encounter of the entity's "WAV_" name; false when it has no definition or no room.
bool WaveServices_StartFromEntity(uint64_t hash, EntityClient* entity);
void WaveServices_Update(float dt);
void WaveServices_EnemyRemoved(const goGameObject* creature);
void WaveServices_DropLevel(wadContext* level);
/// Every level gone at once: every encounter freed, the disabled sets cleared, the seed renewed.
void WaveServices_ResetLevels();
/// A level's encounter waves in its save stream.
bool WaveServices_WriteLevel(int32_t levelId, SaveBitWriter& out);
bool WaveServices_ReadLevel(int32_t levelId, SaveBitReader& in);
/// An enemy the level's restore made again, its save item naming its spawner entity: taken back
/// into the wave that awaits it; false when no wave does.
bool WaveServices_AdoptRestored(int32_t levelId, int32_t spawnerEntity, goGameObject* creature);

/// What the game did with its waves (the run report and its checks read it).
constexpr int32_t kWaveDoneLogSize = 16;
struct WaveDoneLog {
    int32_t codes[kWaveDoneLogSize];
    int32_t count;   // "EVT_WAVE_DONE" posts
    int32_t spawned; // enemies made
    int32_t removed; // enemies of a wave gone
};
const WaveDoneLog& WaveServices_Log();
