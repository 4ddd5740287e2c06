// The end-of-run exception with its termination codes, and the base class
// of library and file errors.
#pragma once

#include <exception>
#include <string>

constexpr int TERMINATE_NORMAL = 0;
constexpr int TERMINATE_ERROR = 1;
constexpr int TERMINATE_ASSERT = 2;
constexpr int TERMINATE_REQUESTED = 3;
constexpr int TERMINATE_MINMAX = 4;
constexpr int TERMINATE_MESSAGE = 1000;

// Thrown by value wherever a run cannot go on; not derived from Exception.
class TerminateSimulationException {
public:
    TerminateSimulationException(double time, std::string message, int code)
        : time(time), message(std::move(message)), code(code) {}
    virtual ~TerminateSimulationException() = default;

    double time;
    std::string message;
    int code;
};

// Base of the MAT library's and the result writer's errors.
class Exception : public std::exception {
public:
    ~Exception() override = default;
    const char* what() const noexcept override { return "An exception occured"; }
};
