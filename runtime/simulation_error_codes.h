// Model error codes set by generated code, their texts and exit codes, and
// the guarded division of model code.
#pragma once

constexpr int ERROR_NONLIN_SYS = -1;
constexpr int ERROR_LIN_SYS = -2;
constexpr int ERROR_DIVISION_BY_ZERO = -3;
constexpr int ERROR_INVALID_DOMAIN = -4;

extern int modelErrorCode;

const char* modelErrorCodeToStr(int code);
int modelErrorCodeToExitCode(int code);

extern "C" double division_wrapper(double* num, const char* numText, double* den, const char* denText);
