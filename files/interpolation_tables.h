// Interpolation tables of model code: time tables (time axis shifted by a
// start time, extrapolation by holding, linearly or periodically, jumps and
// period boundaries as time events) and tables over one or two inputs.
// The data come from the caller's array or from a table file; a failed
// construction throws a message text ("Read Error", "Data error").
#pragma once

#include <string>
#include <vector>

#include "files/interval_search.h"

// A name given by model code; a missing one is no name ("NoName").
std::string tableNameText(const char* text);

// y0 + (y1 - y0) * (x - x0) / (x1 - x0).
double linearInterpolate(double x, double x0, double x1, double y0, double y1);

class InterpolationTable {
public:
    // From the file when neither name is "NoName", else a copy of the
    // caller's nRows x nCols row-major array.
    InterpolationTable(int ipoType, const char* tableName, const char* fileName, const double* table, int nRows,
                       int nCols);
    virtual ~InterpolationTable();
    InterpolationTable(const InterpolationTable&) = delete;
    InterpolationTable& operator=(const InterpolationTable&) = delete;

    // Element (row, column); 0.0 outside the table, reported during
    // accepted steps.
    double getElt(int row, int column) const;

    // Whether an Ini call with these arguments names this table.
    bool isFor(const char* tableName, const char* fileName, const double* table) const;

    const std::string& getTableName() const { return tableName; }

protected:
    // Linear at x between rows below and above (grid in column 0).
    double interpolateRows(double x, int below, int above, int column) const;

    std::string fileName;
    std::string tableName;
    int ipoType;
    const double* source;
    double* data = nullptr;
    int nRows = 0;
    int nCols = 0;

private:
    void readFromFile();
};

class InterpolationTableTime : public InterpolationTable {
public:
    InterpolationTableTime(double timeIn, double startTime, int ipoType, int expoType, const char* tableName,
                           const char* fileName, const double* table, int nRows, int nCols);

    // Value of column c at the run's time t.
    double interpolate(double t, int c);
    // Value of column c outside the table's time range at the shifted
    // time x (before its start or after its end).
    double extrapolate(double x, int c, bool beforeStart);
    double getMaxTime() const;
    double getMinTime() const;

private:
    // How a time at a jump or period boundary is seen: at the time event the
    // run reaches, by the event iteration phase; once the event at that time
    // was handled, as after the jump.
    struct JumpSide {
        bool atEvent;
        bool after;
    };

    JumpSide jumpSideAt(double t);
    double extrapolate(double x, int c, bool beforeStart, JumpSide side);
    double valueInPeriodCopy(double t, int c, double k, JumpSide side);
    bool eventValue(int i, double k, double t, int c, JumpSide side, double& value) const;
    // A period copy starts from the last row at the table's first time
    // (after the jumps there) and ends on the first row at its last time
    // (before the jumps there).
    int periodStartRow() const;
    int periodEndRow() const;
    int firstRowNotBefore(double t, double k);
    // Time of row i in the run's time axis, in period copy k (0: as given).
    double rowTime(int i, double k) const;
    bool periodic() const;
    double period() const;
    void registerTimeEvents();
    // The jumps of the period copy that holds the time and the boundary
    // that ends it, once per copy; the next copy's once the run reaches
    // that boundary.
    void registerPeriodCopyHolding(double time);
    // The jumps of period copy k that lie within the run.
    void registerJumpsOfCopy(double k) const;
    void followRun();

    double timeIn;
    double startTime;
    int expoType;
    // The time of the latest time event at which this table gave the
    // value after a jump.
    double jumpTakenAt;
    // Rows whose time equals the one before.
    std::vector<int> jumpRows;
    // Whether the run's times of the rows never fall, so that the cached
    // search finds the plain search's row.
    bool timesSorted = false;
    IntervalCache rowSearch;
    // The last period copy whose events are registered, and the boundary
    // that ends it (infinite when there is nothing more to register).
    double registeredCopy;
    double registeredUntil;
};

class InterpolationTable1d : public InterpolationTable {
public:
    InterpolationTable1d(int ipoType, const char* tableName, const char* fileName, const double* table, int nRows,
                         int nCols);
    // Value of column c at u.
    double interpolate(double u, int c) const;

private:
    mutable IntervalCache rowSearch;
};

class InterpolationTable2d : public InterpolationTable {
public:
    InterpolationTable2d(int ipoType, const char* tableName, const char* fileName, const double* table, int nRows,
                         int nCols);
    double interpolate(double u1, double u2) const;

private:
    // The row above u1 in column 0 from row 2 on.
    int rowAbove(double u1) const;
    // Linear in u1 between the rows above - 1 and above, in the given
    // column.
    double alongFirstInput(double u1, int above, int column) const;

    mutable IntervalCache rowSearch;
    mutable IntervalCache columnSearch;
};
