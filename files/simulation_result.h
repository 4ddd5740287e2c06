// Result recording: the running simulation into a result file, one row per
// output point, and the place where a run notices pipe messages and stop
// requests. Without a result-file name nothing is written, but emit still
// keeps the extrapolation history, serves messages and honours stops.
// Rows reach the file in batches; the file counts only rows it holds.
#pragma once

#include <cstddef>

#include "files/corvane_file.h"
#include "files/save_flags.h"

// The current writer, owned here; null outside a run.
extern CorvaneFileWriter* mFile;

// 0 on success or when no result file is wanted, 1 on failure. The
// arguments are not used.
int initializeResult(long numpoints, long nStates, long nAlgebraic, long nParameters);

// Writes the current output point (at timeAtEvent during event handling;
// such rows and the rows before a stop reach the file at once); ends the
// run by throwing TerminateSimulationException on a write error or a stop
// request. Returns 0 otherwise.
int emit();

// Writes the rows that wait in the current batch, so that the file holds
// every row emitted so far; called before the run pauses and on paths that
// leave without deinitializeResult. 0, or 1 when the write failed (reported;
// the file is cut back to the last row it counts and the run ends at its
// next row).
int flushResultRows();

// A batch is written when it holds this many bytes; 0 writes every row at
// once (the writer without batches, for comparisons).
void setResultRowBatchBytes(size_t bytes);

// Stop time and final parameter values into "data_1", file closed. 0, or 1
// when closing failed.
int deinitializeResult();

// Shifts the two-deep history of states, derivatives and algebraics when
// the model time moved on.
void storeExtrapolationData();

// The writer for a new or continued file with every variable registered
// and "dataInfo" filled; null on failure (already reported).
CorvaneFileWriter* initialize_matlab_file(const char* fileName);

// 0, or 1 when the row could not be written (already reported).
int add_result_row_to_matlab();
