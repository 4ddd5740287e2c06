// The bit set that chooses which variable groups go into the result file.
// The init-file reader sets and clears its bits; result recording and the
// main loop read them.
#pragma once

extern int globalSaveFlags;

constexpr int StoreStates = 0x1;
constexpr int StoreDerivatives = 0x2;
constexpr int StoreAlgebraics = 0x4;
constexpr int StoreParameters = 0x8;
constexpr int StoreConstants = 0x10;
constexpr int StoreProtected = 0x20;
constexpr int StoreEventPoints = 0x40;
constexpr int StoreSimulationLog = 0x80;

// Every group below StoreSimulationLog.
constexpr int defaultSaveFlags = 127;
