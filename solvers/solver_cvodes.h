// The method "cvodes": the model's ODE on the CVODES integrator (backward
// differentiation with Newton iteration), root finding on the zero
// crossings, a stop time per call, and forward sensitivities of the states
// to the parameters the init file marks with saFlag.
#pragma once

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

#include "runtime/solver_interface.h"

class CVODESSolver : public SolverInterface {
public:
    CVODESSolver() = default;
    ~CVODESSolver() override;
    CVODESSolver(const CVODESSolver&) = delete;
    CVODESSolver& operator=(const CVODESSolver&) = delete;

    // Creates and configures the integrator on the record's states and, with
    // sensitivity parameters, the record's sensitivity arrays; false after
    // one error line.
    bool init(SIM_OPTIONS* options) override;
    // The sensitivity start values, when there are sensitivity parameters:
    // forward differences of the initialization, or rows of 0 in a
    // continued run, whose start values are given.
    void postInitialize() override;
    // A restart re-initializes at the record's time and states and takes
    // exactly one internal step; a continuation runs in the task of init.
    // Throws TerminateSimulationException when the run cannot go on.
    int solve(const double& tout, SOLVERCALL call, const double& tstop) override;
    // flags[i] = 1 for the functions with a root at the returned time.
    void getRootInfo(long* flags) override;
    // CVODES keeps its root-function values to itself; the next call
    // re-initializes at the current time and states, which takes them anew
    // from the model as it is after the event.
    void refreshRootValues() override;

    // Whether the run may go on after CVode returned flag; a too-much-work
    // return without a step limit becomes 0 (success).
    bool continueWithCVODES(int& flag);
    void setSolverStopTime(double t);
    void resetSolverStopTime();
    void storeSolverStat();
    // Internal steps of the integrator since init, over every restart.
    long integratorSteps() const;
    // Start rows of the sensitivities: each sensitivity parameter perturbed
    // in turn, the model initialized again, forward differences of the
    // states; everything the initializations touched is restored.
    void initializeSensitivityAnalysis();

private:
    bool installLinearSolver();
    bool setUpSensitivities();

    SIM_OPTIONS* options = nullptr;
    int itask = CV_NORMAL;  // CV_ONE_STEP in automatic output mode
    void* cvode_mem = nullptr;
    int* jroot = nullptr;
    N_Vector y = nullptr;    // wraps the record's states
    N_Vector* yS = nullptr;  // vector i wraps the record's sensitivity row i
    double reltol = 0.0;
    N_Vector atol = nullptr;
    // The SUNDIALS 6 objects around the integrator memory, freed after it.
    SUNContext context = nullptr;
    SUNMatrix matrix = nullptr;
    SUNLinearSolver linearSolver = nullptr;
    int sensitivityRows = 0;  // vectors in yS
    bool reinitializeAtNextCall = false;
    long stepsBeforeReInit = 0;  // the library counts from its last re-initialization
};
