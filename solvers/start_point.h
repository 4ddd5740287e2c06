// The start point shared by the linearization and the initial-values
// export: the model initialized as a simulation's initialization pass
// does, then optionally the custom initialization file.
#pragma once

// Releases the event data of a mode when the mode ends, on every path.
struct ModeEventData {
    ModeEventData() = default;
    ~ModeEventData();
    ModeEventData(const ModeEventData&) = delete;
    ModeEventData& operator=(const ModeEventData&) = delete;
};

// For the flag "ci" without a usable file name: writes the model's default
// custom initialization file instead of running the mode. 0, or -3 after
// a message when the file cannot be written.
int writeDefaultCustomInitializationFile();

// At the run's start time: bound parameters and variables, event data, initialization (NEWUOA for
// an over-determined unit), the initial event iteration, then the custom
// initialization file when one is named (null: none). 0; -2 when
// bound_parameters(1) fails; 1 when bound_parameters(0) fails or the event
// data cannot be allocated. A failed initialization or custom fit, or a
// stop request during either, throws the end-of-run exception; an unusable
// custom file ends the process with status -1.
int prepareStartPoint(const char* customInitFile);
