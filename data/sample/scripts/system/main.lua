-- The boot package's main chunk: a line through the engine log, made by a module of the package.
local greeting = require("system.greeting")
builtin_print(greeting.Line(GetHostIP()))
