-- The pooled prop's own script, hosted in the level's VM: a soldier made on the prop calls its
-- "OnCreatureUpdate" once a frame on the live and reduced paths; it counts them and tells the level.
function OnCreatureUpdate(level, prop)
    propCreatureUpdates = (propCreatureUpdates or 0) + 1
    NoteCreatureUpdate()
end
-- A prop the spawn queue recycled: the spawner is the other object.
function OnSpawnedObjectDestroyed(level, prop, spawner)
    NoteSpawnedObjectDestroyed("prop")
end
