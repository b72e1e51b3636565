-- The hero's axe's own script while this level hosts it: what the axe struck, told to the level.
function OnHitGameObject(level, axe, owner, target, hit)
    NoteWeaponHit("OnHitGameObject", axe, owner, target, hit)
end
