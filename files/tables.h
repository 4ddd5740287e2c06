// The table interface of model code: an Ini function creates a table (or
// finds the one created before with the same names and array) and returns
// its ID, the value functions read it by that ID. ID -1 answers a failed
// creation; a bad ID gives 0.0. qzClearUpTables releases every table at the
// end of a run.
#pragma once

#include <string>
#include <vector>

#include "files/interpolation_tables.h"

// Each registry's positions are the IDs of its kind.
extern std::vector<InterpolationTableTime*> interpolationTablesTime;
extern std::vector<InterpolationTable1d*> interpolationTables1d;
extern std::vector<InterpolationTable2d*> interpolationTables2d;
// Keys (table name, file name, array address) of every failed creation;
// they keep giving -1 for the rest of the process.
extern std::vector<std::string> erroneousTables;

extern "C" {

int qzTableTimeIni(double timeIn, double startTime, int ipoType, int expoType, const char* tableName,
                   const char* fileName, const double* table, int nRows, int nCols);
double qzTableTimeIpo(int tableID, int icol, double time);
double qzTableTimeTmax(int tableID);
double qzTableTimeTmin(int tableID);
int qzTableIni1(int ipoType, const char* tableName, const char* fileName, const double* table, int nRows,
                int nCols);
double qzTableIpo1(int tableID, int icol, double u);
int qzTableIni2(int ipoType, const char* tableName, const char* fileName, const double* table, int nRows,
                int nCols);
double qzTableIpo2(int tableID, double u1, double u2);
void qzClearUpTables();
}
