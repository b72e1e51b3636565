-- The hero's script while this level hosts it: the player may not die here. It counts what it is
-- asked and told, for the player-death boot test.
function IsDeathAllowed(level, hero)
    heroDeathAsked = (heroDeathAsked or 0) + 1
    return false
end
function DeathDisallowedByLua(level, hero)
    heroDeathRefused = (heroDeathRefused or 0) + 1
end
-- The hero's weapon struck something.
function OnWeaponHitGameObject(level, hero, weapon, target, hit)
    NoteWeaponHit("OnWeaponHitGameObject", hero, weapon, target, hit)
end
