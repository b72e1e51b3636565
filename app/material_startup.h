// Start-up of the material server (server 10): the server, and the run report's line for each
// package's material context as the package gets it. Main thread.
#pragma once

class svrServerBase;

/// The material server; null when it could not be had.
svrServerBase* MaterialServer_Create();
