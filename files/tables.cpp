// The nine table functions of model code over the three registries.
#include "files/tables.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"

// Keeps interpolation tables in three registries, one for tables over time and one each for tables
// with one and two inputs, and hands out the index in a registry as the table's ID. The ini
// functions find or create a table through findOrCreate; the query functions turn an ID back into
// a table through tableWithID and return 0.0 when there is none. An ID therefore counts only for
// its own kind of table. The registries own the tables until qzClearUpTables deletes them.
std::vector<InterpolationTableTime*> interpolationTablesTime;
std::vector<InterpolationTable1d*> interpolationTables1d;
std::vector<InterpolationTable2d*> interpolationTables2d;
// Keys of tables whose creation failed, shared by the three kinds. A repeated request gets -1 at
// once, without running the constructor or its messages again.
std::vector<std::string> erroneousTables;

namespace {

// An array in memory is told apart by its address, not by its contents.
std::string tableKey(const char* tableName, const char* fileName, const double* table) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(table));
    return tableNameText(tableName) + tableNameText(fileName) + address;
}

template <typename Table, typename Create>
int findOrCreate(std::vector<Table*>& registry, const char* tableName, const char* fileName, const double* table,
                 Create create) {
    const std::string key = tableKey(tableName, fileName, table);
    if (std::find(erroneousTables.begin(), erroneousTables.end(), key) != erroneousTables.end()) return -1;
    // Entries are only appended, so an index stays valid as an ID until the registry is cleared.
    for (size_t i = 0; i < registry.size(); ++i)
        if (registry[i]->isFor(tableName, fileName, table)) return static_cast<int>(i);
    try {
        // The unique_ptr owns the table while push_back may still throw; release comes once the
        // registry holds the pointer.
        std::unique_ptr<Table> created(create());
        registry.push_back(created.get());
        created.release();
        return static_cast<int>(registry.size() - 1);
    } catch (...) {
        // The constructor has printed what went wrong.
        erroneousTables.push_back(key);
        return -1;
    }
}

// The table of a valid ID, else null with the two lines about the ID
// during accepted steps (for -1 only when reportFailedCreation is set).
template <typename Table>
Table* tableWithID(const std::vector<Table*>& registry, int tableID, const char* function,
                   bool reportFailedCreation) {
    if (tableID >= 0 && static_cast<size_t>(tableID) < registry.size()) return registry[tableID];
    if (acceptedStep && (tableID != -1 || reportFailedCreation))
        sim_error() << "In " << function << ", tableID " << tableID << " is not a valid table ID." << std::endl
                    << "There are currently " << registry.size() << " tables allocated." << std::endl;
    return nullptr;
}

template <typename Table>
void deleteAll(std::vector<Table*>& registry) {
    for (Table* table : registry) delete table;
    // Without this the registry would keep dangling pointers, and the next clearing would delete
    // them again.
    registry.clear();
}

}  // namespace

int qzTableTimeIni(double timeIn, double startTime, int ipoType, int expoType, const char* tableName,
                   const char* fileName, const double* table, int nRows, int nCols) {
    // The lambda runs only when no table matches. The two names and the array address alone decide
    // that, so a repeated call with another ipoType or startTime gets the ID of the existing
    // table, unchanged.
    return findOrCreate(interpolationTablesTime, tableName, fileName, table, [&] {
        return new InterpolationTableTime(timeIn, startTime, ipoType, expoType, tableName, fileName, table, nRows,
                                          nCols);
    });
}

double qzTableTimeIpo(int tableID, int icol, double time) {
    InterpolationTableTime* table = tableWithID(interpolationTablesTime, tableID, "vylTableTimeIpo", false);
    // Columns count from 1 in the call and from 0 in the table, so icol 1 reads column 0.
    return table != nullptr ? table->interpolate(time, icol - 1) : 0.0;
}

double qzTableTimeTmax(int tableID) {
    // Passing true means that an ID of -1 is reported as well, unlike in qzTableTimeIpo.
    const InterpolationTableTime* table = tableWithID(interpolationTablesTime, tableID, "vylTableTimeTmax", true);
    return table != nullptr ? table->getMaxTime() : 0.0;
}

double qzTableTimeTmin(int tableID) {
    const InterpolationTableTime* table = tableWithID(interpolationTablesTime, tableID, "vylTableTimeTmin", true);
    return table != nullptr ? table->getMinTime() : 0.0;
}

int qzTableIni1(int ipoType, const char* tableName, const char* fileName, const double* table, int nRows,
                int nCols) {
    return findOrCreate(interpolationTables1d, tableName, fileName, table, [&] {
        return new InterpolationTable1d(ipoType, tableName, fileName, table, nRows, nCols);
    });
}

double qzTableIpo1(int tableID, int icol, double u) {
    const InterpolationTable1d* table = tableWithID(interpolationTables1d, tableID, "vylTableIpo1", false);
    return table != nullptr ? table->interpolate(u, icol - 1) : 0.0;
}

int qzTableIni2(int ipoType, const char* tableName, const char* fileName, const double* table, int nRows,
                int nCols) {
    return findOrCreate(interpolationTables2d, tableName, fileName, table, [&] {
        return new InterpolationTable2d(ipoType, tableName, fileName, table, nRows, nCols);
    });
}

double qzTableIpo2(int tableID, double u1, double u2) {
    const InterpolationTable2d* table = tableWithID(interpolationTables2d, tableID, "vylTableIpo2", false);
    return table != nullptr ? table->interpolate(u1, u2) : 0.0;
}

// IDs handed out earlier must not be used after this, as new tables are numbered from 0 again.
void qzClearUpTables() {
    deleteAll(interpolationTablesTime);
    deleteAll(interpolationTables1d);
    deleteAll(interpolationTables2d);
}
