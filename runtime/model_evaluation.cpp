// Evaluation sequences over the model unit's functions.
#include "runtime/model_evaluation.h"

#include "runtime/model_unit.h"

void evaluateOutputs() {
    functionDAE_output();
    functionDAE_output2();
}

void evaluateModel() {
    functionODE();
    evaluateOutputs();
}
