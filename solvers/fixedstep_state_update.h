// The exchangeable one-step rules of the fixed-step solver: explicit
// Euler, Heun and the classical fourth-order Runge-Kutta method.
#pragma once

#include <exception>

#include "runtime/options.h"

// Thrown by a rule whose update failed; the solver turns it into a failed
// step.
class UpdateFcnError : public std::exception {
public:
    const char* what() const noexcept override { return "UpdateFcnError"; }
};

class FixedStepStateUpdateFcn {
public:
    virtual ~FixedStepStateUpdateFcn() = default;
    // Writes the states at the end of a step of length h that ends at t,
    // started from the states x0 with derivatives dx0, into the record's
    // states. May evaluate the model and move the record's time.
    virtual void calculateNewStates(const double& t, const double& h, const double* x0, const double* dx0) = 0;
    virtual bool init(SIM_OPTIONS* options);
};

// x = x0 + h dx0; the model time is not touched.
class ExplicitEulerStateUpdateFcn : public FixedStepStateUpdateFcn {
public:
    void calculateNewStates(const double& t, const double& h, const double* x0, const double* dx0) override;
};

// Euler predictor, then the mean of the slopes at both ends; the model
// time is left at t.
class HeunStateUpdateFcn : public FixedStepStateUpdateFcn {
public:
    void calculateNewStates(const double& t, const double& h, const double* x0, const double* dx0) override;
};

// Four slopes: at the start, twice at the midpoint, at the end; the model
// time is left at t. Its slope arrays are sized for the record current at
// construction.
class RK4StateUpdateFcn : public FixedStepStateUpdateFcn {
public:
    RK4StateUpdateFcn();
    ~RK4StateUpdateFcn() override;
    RK4StateUpdateFcn(const RK4StateUpdateFcn&) = delete;
    RK4StateUpdateFcn& operator=(const RK4StateUpdateFcn&) = delete;
    void calculateNewStates(const double& t, const double& h, const double* x0, const double* dx0) override;

private:
    double* k2;
    double* k3;
};
