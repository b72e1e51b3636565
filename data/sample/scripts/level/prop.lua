-- The pooled prop's own script, hosted in the level's VM: a soldier made on the prop calls its
-- "OnCreatureUpdate" once a frame on the live and reduced paths; it counts them and tells the level.
function OnCreatureUpdate(level, prop)
    propCreatureUpdates = (propCreatureUpdates or 0) + 1
    NoteCreatureUpdate(prop)
end
-- A prop the spawn queue recycled: the spawner is the other object.
function OnSpawnedObjectDestroyed(level, prop, spawner)
    NoteSpawnedObjectDestroyed("prop")
end
-- An environment event reaching the creature made on the prop: counted, and what its table
-- held kept for the boot test that queued it.
function OnEnvironmentEvent(level, prop, event)
    environmentEvents = (environmentEvents or 0) + 1
    environmentEventSeen = string.format("%s %s %s %s %s", tostring(event.LuaEvent),
        tostring(event.ReactionStage), tostring(event.Banter), event.SourceObject ~= nil and "source" or "nil",
        event.Recipient ~= nil and "recipient" or "nil")
    return true
end
-- The creature made on the prop died: what the hook was given, for the death boot test.
function OnDeath(level, prop, attacker, silent, forced)
    propDeaths = (propDeaths or 0) + 1
    propDeathSeen = string.format("%s %s %s", attacker ~= nil and "attacker" or "nil", tostring(silent),
        tostring(forced))
end

-- The prop as the sentinel's creature: its AI hooks are the level script's (zez100.lua).

-- The hero's axe struck the sentinel made on the prop: what the hook was given, for the boot test.
function OnHitByWeapon(level, prop, weapon, owner, hitFlags, context)
    NoteSentinel("OnHitByWeapon " .. tostring(weapon ~= nil) .. " " .. tostring(owner ~= nil))
end

-- A concussion reached the sentinel's body while no creature stood on it: counted, with what it
-- was given (the source creature, HitFlags and Context), for the concussion boot test.
function OnHitByConcussion(level, prop, ...)
    local source, hitFlags, context = ...
    concussionHits = (concussionHits or 0) + 1
    concussionHitSeen = string.format("%d %s %s %s", select("#", ...), source ~= nil and "source" or "nil",
        type(hitFlags), type(context))
end

-- An arrow the creature made on the prop shot stuck in the world: counted, with what it was
-- given, for the arrow boot test.
function OnArrowHitWorld(level, prop, object, position, arrow)
    arrowWorldHits = (arrowWorldHits or 0) + 1
    arrowWorldHitSeen = string.format("%s %.2f %s", object ~= nil and "object" or "nil", position.y,
        tostring(arrow ~= nil))
end

-- The level's bolt fired by the prop's creature from one point at another, for the arrow boot test.
function FireBolt(prop, from, to)
    game.Combat.EmitArrow({Tweak = "ARW_Bolt", Creator = prop, EmitLocation = from, TargetLocation = to})
end

-- The level's hurt of the creature made on the prop: its move event "EVT_PropHurt" plays the hurt
-- move, whose meter node takes 40 health through the damage pipeline. Nothing once it is dead.
function HurtProp(prop)
    if prop.HitPoints <= 0 then return false end
    propHurts = (propHurts or 0) + 1
    prop:TriggerMoveEvent("EVT_PropHurt")
    return true
end
