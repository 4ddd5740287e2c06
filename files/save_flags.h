// The bit set of variable groups stored in the result file.
#pragma once

constexpr int StoreStates = 0x1;
constexpr int StoreDerivatives = 0x2;
constexpr int StoreAlgebraics = 0x4;
constexpr int StoreParameters = 0x8;
constexpr int StoreConstants = 0x10;
constexpr int StoreProtected = 0x20;
constexpr int StoreEventPoints = 0x40;
constexpr int StoreSimulationLog = 0x80;

// Every bit below StoreSimulationLog at start; the init file clears or sets
// bits, and the value carries over to later runs of the same process.
extern int globalSaveFlags;
