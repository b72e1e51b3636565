-- The hero's sub-object script while this level hosts it (the held weapon's boot test attaches it).
-- The hero's weapon struck something.
function OnWeaponHitGameObject(level, hero, weapon, target, hit)
    NoteWeaponHit("OnWeaponHitGameObject", hero, weapon, target, hit)
end
