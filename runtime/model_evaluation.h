// The evaluation sequences the runtime runs on the model unit: the outputs
// after the derivatives, and a whole evaluation.
#pragma once

// functionDAE_output, then functionDAE_output2 (results ignored).
void evaluateOutputs();

// functionODE, then the outputs (results ignored).
void evaluateModel();
