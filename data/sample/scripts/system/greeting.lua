-- A module of the boot package, found by require through package.preload.
local greeting = {}

function greeting.Line(host)
    return string.format("%s on %s: the boot package's main chunk ran", _VERSION, host)
end

return greeting
