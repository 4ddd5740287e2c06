// The initial-values export mode ("-op"): the values of every variable
// group at the start point, into "initialValues.mat" or, in text mode,
// "initialValues.txt".
#pragma once

// With customInit and no file name only the default custom initialization
// file is written. 0 on success; -2 or 1 when the bound parameters fail; -3
// when the output cannot be written or the evaluation fails.
int initial_values(bool textMode, bool customInit, const char* customInitFile);
