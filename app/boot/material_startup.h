// Start-up of the material server (server 10): the server, and the run report's lines for each
// package's material context as the package gets it and for each shared material instance as it
// is built and released. Main thread.
#pragma once

class svrServerBase;

/// The material server; null when it could not be had.
svrServerBase* MaterialServer_Create();
