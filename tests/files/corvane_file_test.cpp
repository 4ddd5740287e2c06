// The result file writer: the six records checked byte by byte against the
// layout, and continuation of an existing file with each of its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "files/corvane_file.h"
#include "tests/files/raw_mat_records.h"

using matfile::MATFile;
using raw_mat::padded;
using raw_mat::Record;

namespace {

// Name and description always travel together, because the writer registers both in a single
// addVariable call.
struct Variable {
    std::string name, description;
};

// A result file as result recording builds it: dynamic variables, then
// parameters; rows hold the time and every dynamic value.
struct ResultRun {
    std::string model = "M";
    std::vector<Variable> dynamic = {{"x", "state x"}, {"der(x)", "Derivative of x"}};
    std::vector<Variable> parameters = {{"p", "gain"}};
    double startTime = 0.0, stopTime = 1.0;
    // One entry per parameter in both vectors. The helpers index them up to nParams(), so a test
    // that changes the parameters has to change these as well.
    std::vector<double> parameterStart = {2.5};
    std::vector<double> parameterStop = {2.5};
    // Each row holds the time and then one value per dynamic variable, so its length is 1 +
    // dynamic.size(), which is 3 with these defaults.
    std::vector<std::vector<double>> rows = {{0.0, 0.0, 2.0}, {0.5, 1.0, 2.0}, {1.0, 2.0, 2.0}};

    // The leading 1 stands for the time, which is not listed in dynamic: 1 + 2 + 1 = 4 by default.
    int32_t nVars() const { return static_cast<int32_t>(1 + dynamic.size() + parameters.size()); }
    int32_t nParams() const { return static_cast<int32_t>(parameters.size()); }
};

// Does everything that must precede beginWriteDynamicVars: open, register the names, fill the info
// matrix and the constants. The time is not registered here, because the writer supplies "Time" as
// the first name and description itself. Creating and continuing share this code, so a
// continuation presents the same head that a new file would get.
void prepare(CorvaneFileWriter& writer, const ResultRun& run, MATFile::OpenMode mode) {
    writer.open(run.model, run.nVars(), run.nParams(), mode);
    for (const Variable& v : run.dynamic) writer.addVariable(v.name, v.description);
    for (const Variable& v : run.parameters) writer.addVariable(v.name, v.description);
    matfile::Matrix<int>& info = *writer.getDataInfoMatrix();
    const int32_t dynamicCount = run.nVars() - run.nParams();
    for (int32_t j = 0; j < run.nVars(); ++j) {
        const bool parameter = j >= dynamicCount;
        // Entry 0 selects the matrix that holds the variable (1 for data_1, 2 for data_2, 0 for
        // the time) and entry 1 its row there, counted from 1. With the defaults dynamicCount is
        // 3, so "der(x)" at j = 2 gets (2, 3), and "p" at j = 3 gets (1, 3 - 3 + 2) = (1, 2),
        // since the time occupies row 1 of data_1. The time must be tested first because it also
        // counts as dynamic.
        info(j, 0) = j == 0 ? 0 : parameter ? 1 : 2;
        info(j, 1) = j == 0 ? 1 : parameter ? j - dynamicCount + 2 : j + 1;
        info(j, 2) = 0;
        info(j, 3) = -1;
    }
    matfile::Matrix<double>& constants = *writer.getConstantsMatrix();
    // Row 0 describes the start and row 1 the stop of the run; column 0 is the time and column k +
    // 1 is parameter k. In the file the two rows appear as the two columns of data_1. Until the
    // run ends the stop row repeats the start values.
    constants(0, 0) = constants(1, 0) = run.startTime;
    for (int32_t k = 0; k < run.nParams(); ++k) constants(0, k + 1) = constants(1, k + 1) = run.parameterStart[k];
}

// Plays a complete run in the order the writer needs: prepare, begin, one call per row, final
// constants, end, close.
void writeRun(const std::string& path, const ResultRun& run, MATFile::OpenMode mode = MATFile::OPEN_CREATE) {
    CorvaneFileWriter writer(path);
    prepare(writer, run, mode);
    writer.beginWriteDynamicVars();
    // The offset 0 and the full row length make each call write one whole column of data_2.
    for (const auto& row : run.rows) writer.partialWriteDynamicVars(row.data(), 0, static_cast<int32_t>(row.size()));
    // The stop time and the final parameters are known only after the rows, so they are set before
    // endWriteDynamicVars and reach the file from there on. Parameters are replaced in both rows,
    // but the start time in constants(0, 0) is left alone, because a continued file must keep the
    // one of its first run.
    matfile::Matrix<double>& constants = *writer.getConstantsMatrix();
    constants(1, 0) = run.stopTime;
    for (int32_t k = 0; k < run.nParams(); ++k) constants(0, k + 1) = constants(1, k + 1) = run.parameterStop[k];
    writer.endWriteDynamicVars();
    writer.close();
}

// Reads through stream buffer iterators, which skip no whitespace, so the result is the exact
// content. A file that cannot be opened gives an empty vector.
std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the least significant byte first whatever the host's byte order: 51 becomes 33 00 00 00
// in hexadecimal. The detour through uint32_t gives negative values a well-defined bit pattern to
// shift.
void appendInt(std::vector<unsigned char>& bytes, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(u >> shift));
}

// The counterpart of raw_mat::readRecords, used to put altered records back on disk. Data is
// written as it stands without comparing its length to type, mrows and ncols, so an alteration
// that changes one of these must also resize the data, or the records behind it shift.
void writeRecords(const std::string& path, const std::vector<Record>& records) {
    std::vector<unsigned char> bytes;
    for (const Record& r : records) {
        // The stored name length includes the terminating NUL: "Aclass" is announced with 7.
        for (int32_t field : {r.type, r.mrows, r.ncols, r.imagf, static_cast<int32_t>(r.name.size() + 1)})
            appendInt(bytes, field);
        bytes.insert(bytes.end(), r.name.begin(), r.name.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), r.data.begin(), r.data.end());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The pointer leads into the vector and becomes invalid when records are added or removed. It is
// null for an unknown name, so the alterations below ask only for records that writeRun produces.
Record* find(std::vector<Record>& records, const std::string& name) {
    for (Record& r : records)
        if (r.name == name) return &r;
    return nullptr;
}

void removeRecord(std::vector<Record>& records, const std::string& name) {
    for (auto it = records.begin(); it != records.end(); ++it)
        if (it->name == name) {
            records.erase(it);
            // Erasing invalidates the iterator, so the loop must end here.
            return;
        }
}

void setDouble(Record& r, int32_t row, int32_t col, double value) {
    // Elements are stored column by column with indices from 0. For row 1, column 0 of a matrix
    // with 2 rows this is element 1, at byte 8. The copy by memcpy avoids writing a double through
    // a byte buffer that need not be aligned for it.
    std::memcpy(&r.data[8 * static_cast<size_t>(row + col * r.mrows)], &value, 8);
}

// The message of the exception that ends an attempt to continue, or "".
std::string continueError(const std::string& path, const ResultRun& run, bool* corvaneError = nullptr) {
    // Goes only as far as beginWriteDynamicVars, where a continuation has been checked against the
    // file but no row has been added. The caller's flag is set only when an exception arrives, so
    // it has to be initialised before the call.
    CorvaneFileWriter writer(path);
    std::string message;
    try {
        prepare(writer, run, MATFile::OPEN_UPDATE);
        writer.beginWriteDynamicVars();
    } catch (const Exception& e) {
        message = e.what();
        // Errors of the MAT library and of the writer are both caught as Exception; the dynamic
        // type tells which of the two refused.
        if (corvaneError != nullptr) *corvaneError = dynamic_cast<const CorvaneFileError*>(&e) != nullptr;
    }
    // Closing after a failed start may throw as well. That second error is dropped so that the
    // first message is the one returned.
    try {
        writer.close();
    } catch (const Exception&) {
    }
    return message;
}

class CorvaneFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "corvaneXXXXXX";
        // mkdtemp replaces the six X in place, which is why it gets a writable pointer into the
        // string. On failure the assertion leaves SetUp and gtest skips the test body.
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
        file = dir + "/result.mat";
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir, file;
};

TEST_F(CorvaneFileTest, SixRecordsInTheirLayout) {
    const ResultRun run;
    writeRun(file, run);
    // Starts at 1 so that the 0 expected below can only come from readRecords, which reports the
    // bytes left after the last record.
    size_t trailing = 1;
    const std::vector<Record> records = raw_mat::readRecords(file, &trailing);
    EXPECT_EQ(trailing, 0u);
    ASSERT_EQ(records.size(), 6u);
    const std::vector<std::string> order = {"Aclass", "name", "description", "dataInfo", "data_1", "data_2"};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(records[i].name, order[i]);
        EXPECT_EQ(records[i].imagf, 0);
    }

    // Aclass keeps one string per row, all padded to the longest, while name and description below
    // keep one string per column. The matrix is stored by columns, so its first four bytes are the
    // first letters of the four strings.
    const Record& aclass = records[0];
    EXPECT_EQ(aclass.type, 51);
    EXPECT_EQ(aclass.mrows, 4);
    EXPECT_EQ(aclass.ncols, 11);  // "Atrajectory"
    EXPECT_EQ(aclass.textRow(0), "Atrajectory");
    EXPECT_EQ(aclass.textRow(1), padded("1.1", 11));
    EXPECT_EQ(aclass.textRow(2), padded("M", 11));
    EXPECT_EQ(aclass.textRow(3), padded("binTrans", 11));
    EXPECT_EQ(std::string(aclass.data.begin(), aclass.data.begin() + 4), "A1Mb");  // stored as is

    const Record& name = records[1];
    EXPECT_EQ(name.type, 51);
    EXPECT_EQ(name.mrows, 6);  // "der(x)"
    EXPECT_EQ(name.ncols, 4);
    const std::vector<std::string> names = {"Time", "x", "der(x)", "p"};
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(name.textColumn(j), padded(names[j], 6));

    const Record& description = records[2];
    EXPECT_EQ(description.type, 51);
    EXPECT_EQ(description.mrows, 15);  // "Derivative of x"
    EXPECT_EQ(description.ncols, 4);
    const std::vector<std::string> descriptions = {"Time", "state x", "Derivative of x", "gain"};
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(description.textColumn(j), padded(descriptions[j], 15));

    const Record& dataInfo = records[3];
    EXPECT_EQ(dataInfo.type, 20);
    EXPECT_EQ(dataInfo.mrows, 4);
    EXPECT_EQ(dataInfo.ncols, 4);
    // Indexed by variable and then by entry. The record has the variables as columns, hence the
    // swapped indices in the comparison.
    const int32_t expectedInfo[4][4] = {{0, 1, 0, -1}, {2, 2, 0, -1}, {2, 3, 0, -1}, {1, 2, 0, -1}};
    for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(dataInfo.intAt(i, j), expectedInfo[j][i]) << j << "," << i;

    const Record& data1 = records[4];
    EXPECT_EQ(data1.type, 0);
    EXPECT_EQ(data1.mrows, 2);
    EXPECT_EQ(data1.ncols, 2);
    // Column 0 is the start and column 1 the stop; row 0 is the time and row 1 the parameter "p".
    EXPECT_EQ(data1.doubleAt(0, 0), 0.0);
    EXPECT_EQ(data1.doubleAt(1, 0), 2.5);
    EXPECT_EQ(data1.doubleAt(0, 1), 1.0);
    EXPECT_EQ(data1.doubleAt(1, 1), 2.5);

    const Record& data2 = records[5];
    EXPECT_EQ(data2.type, 0);
    EXPECT_EQ(data2.mrows, 3);
    ASSERT_EQ(data2.ncols, 3);
    // Row c of the run has become column c, so appending a result row only adds bytes at the end
    // of the matrix.
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(data2.doubleAt(r, c), run.rows[c][r]);
}

// Checks the field widths at their limits and a file without parameters and rows: all six records
// are still written, data_1 with only the time and data_2 with 3 rows and 0 columns.
TEST_F(CorvaneFileTest, WidthsAndEmptyParts) {
    ResultRun run;
    run.model = "FourteenChars!";
    run.dynamic = {{"a", ""}, {"bb", "d"}};
    run.parameters.clear();
    run.parameterStart.clear();
    run.parameterStop.clear();
    run.rows.clear();
    writeRun(file, run);
    const std::vector<Record> records = raw_mat::readRecords(file);
    ASSERT_EQ(records.size(), 6u);
    // The model name has 14 characters and is longer than "Atrajectory" with 11, so it sets the
    // width of all four rows.
    EXPECT_EQ(records[0].ncols, 14);
    EXPECT_EQ(records[0].textRow(0), padded("Atrajectory", 14));
    EXPECT_EQ(records[0].textRow(2), "FourteenChars!");
    EXPECT_EQ(records[1].mrows, 5);  // at least 5, so "Time" has its NUL
    EXPECT_EQ(records[1].textColumn(0), padded("Time", 5));
    // The first description is "Time" too, so the minimum width of 5 applies here although the
    // longest given description has 1 character.
    EXPECT_EQ(records[2].mrows, 5);
    EXPECT_EQ(records[2].textColumn(1), padded("", 5));
    EXPECT_EQ(records[4].mrows, 1);  // data_1: start and stop time only
    EXPECT_EQ(records[4].ncols, 2);
    EXPECT_EQ(records[4].doubleAt(0, 1), 1.0);
    for (int32_t j = 1; j < 3; ++j) EXPECT_EQ(records[3].intAt(0, j), 2);
    EXPECT_EQ(records[5].mrows, 3);
    EXPECT_EQ(records[5].ncols, 0);
}

TEST_F(CorvaneFileTest, RegisteredNamesMustMatchTheVariableCount) {
    CorvaneFileWriter writer(file);
    ResultRun run;
    prepare(writer, run, MATFile::OPEN_CREATE);
    // One name more than nVars() allows. The count is checked in beginWriteDynamicVars, not while
    // registering, so addVariable itself accepts it.
    writer.addVariable("extra", "");
    try {
        writer.beginWriteDynamicVars();
        ADD_FAILURE() << "no error";
    } catch (const CorvaneFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Missing variables names/descriptions");
    }
    writer.close();
    // No strings give 0 without the null pointer being read. The length returned for real strings
    // leaves out the NUL, so "abcd" gives 4.
    EXPECT_EQ(CorvaneFileWriter::getMaxStrSize(nullptr, 0), 0);
    const std::string texts[] = {"ab", "abcd", "a"};
    EXPECT_EQ(CorvaneFileWriter::getMaxStrSize(texts, 3), 4);
}

TEST_F(CorvaneFileTest, ContinuationKeepsTheFirstStartTimeAndAppends) {
    ResultRun first;
    first.parameterStop = {2.5};
    writeRun(file, first);
    ResultRun second;
    second.startTime = 1.0;
    second.stopTime = 2.0;
    // parameterStart stays at 2.5, the value stored by the first run, because a difference at the
    // start would be refused. A change during the run is allowed, and the file ends up with 4.0.
    second.parameterStop = {4.0};
    second.rows = {{1.0, 2.0, 2.0}, {1.5, 3.0, 2.0}, {2.0, 4.0, 2.0}};
    writeRun(file, second, MATFile::OPEN_UPDATE);

    const std::vector<Record> records = raw_mat::readRecords(file);
    ASSERT_EQ(records.size(), 6u);
    const Record& data1 = records[4];
    EXPECT_EQ(data1.doubleAt(0, 0), 0.0);  // the first run's start time
    EXPECT_EQ(data1.doubleAt(0, 1), 2.0);  // the last run's stop time
    EXPECT_EQ(data1.doubleAt(1, 1), 4.0);
    const Record& data2 = records[5];
    // Three columns from each run. Time 1.0 occurs twice, as the last row of the first run and the
    // first of the second, since continuing appends without merging.
    ASSERT_EQ(data2.ncols, 6);
    for (int32_t c = 0; c < 6; ++c) {
        const auto& row = c < 3 ? first.rows[c] : second.rows[c - 3];
        for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(data2.doubleAt(r, c), row[r]);
    }
}

TEST_F(CorvaneFileTest, ContinuationDropsAnUnfinishedColumn) {
    writeRun(file, ResultRun());
    {
        std::ofstream tail(file, std::ios::binary | std::ios::app);
        // Two values take 16 bytes, but a column of this file needs three values, or 24 bytes. The
        // tail imitates a run that broke off in the middle of a row.
        const double half[] = {9.0, 9.0};
        tail.write(reinterpret_cast<const char*>(half), sizeof half);
    }
    ResultRun second;
    second.rows = {{3.0, 4.0, 5.0}};
    writeRun(file, second, MATFile::OPEN_UPDATE);
    size_t trailing = 1;
    const std::vector<Record> records = raw_mat::readRecords(file, &trailing);
    EXPECT_EQ(trailing, 0u);
    ASSERT_EQ(records.size(), 6u);
    // Three old columns and the new one. The new column starts where the fragment began; had the
    // 16 bytes stayed, its values would be shifted by two rows.
    ASSERT_EQ(records[5].ncols, 4);
    EXPECT_EQ(records[5].doubleAt(0, 3), 3.0);
    EXPECT_EQ(records[5].doubleAt(2, 3), 5.0);
}

// One way to make a continuation impossible. In each case below either the file or the continuing
// run is altered, and the other function does nothing, so a message can be traced to a single
// cause.
struct Refusal {
    const char* label;
    std::function<void(std::vector<Record>&)> alterFile;
    std::function<void(ResultRun&)> alterRun;
    std::string message;
    bool fromWriter;  // CorvaneFileError rather than a MAT library error
};

TEST_F(CorvaneFileTest, ContinuationRefusalsLeaveTheFileAsItWas) {
    const auto none = [](std::vector<Record>&) {};
    const auto same = [](ResultRun&) {};
    const std::vector<Refusal> refusals = {
        {"other model", none, [](ResultRun& r) { r.model = "Other"; }, "The result file is not for this model", true},
        {"storage format",
         [](std::vector<Record>& f) { find(f, "Aclass")->data[3 + 4 * 7] = 'x'; },  // "binTranx"
         same, "Incompatible storage format", true},
        {"three Aclass rows",
         [](std::vector<Record>& f) {
             // Drops the fourth row, "binTrans". The rows are interleaved, so the bytes are picked
             // at r + c * 4 with the old row count as stride, and only then is mrows lowered to
             // match.
             Record& a = *find(f, "Aclass");
             std::vector<unsigned char> data;
             for (int32_t c = 0; c < a.ncols; ++c)
                 for (int32_t r = 0; r < 3; ++r) data.push_back(a.data[static_cast<size_t>(r + c * 4)]);
             a.data = data;
             a.mrows = 3;
         },
         same, "Incompatible storage format", true},
        {"no Aclass", [](std::vector<Record>& f) { removeRecord(f, "Aclass"); }, same,
         "Unable to read result file header (Aclass)", true},
        {"no dataInfo", [](std::vector<Record>& f) { removeRecord(f, "dataInfo"); }, same,
         "Unable to read result file header (dataInfo)", true},
        {"more variables", none, [](ResultRun& r) { r.dynamic.push_back({"y", ""}); },
         "Inconsistent number of result variables", true},
        {"dataInfo entry",
         [](std::vector<Record>& f) {
             Record& d = *find(f, "dataInfo");
             // The integers have 4 bytes and each variable has 4 entries, so integer 5 = 1 * 4 + 1
             // is entry 1 of variable 1. Its low byte changes from 2 to 7.
             d.data[4 * 5] = 7;  // row of variable 1
         },
         same, "Inconsistent result file head (dataInfo)", true},
        {"no data_1", [](std::vector<Record>& f) { removeRecord(f, "data_1"); }, same,
         "Unable to read constants matrix (data_1)", true},
        {"data_1 with another parameter count",
         [](std::vector<Record>& f) {
             Record& d = *find(f, "data_1");
             d.mrows = 3;
             // 3 rows by 2 columns, the size that data_1 would have with two parameters.
             d.data.resize(8 * 6, 0);
         },
         same, "Inconsistent number of constants in result file", true},
        {"data_1 with one column",
         [](std::vector<Record>& f) {
             Record& d = *find(f, "data_1");
             d.ncols = 1;
             d.data.resize(8 * 2);
         },
         same, "Inconsistent number of constants in result file", true},
        {"parameter differs", none, [](ResultRun& r) { r.parameterStart = {3.0}; },
         "Inconsistent constant matrix at position 1 p old value (2.5) differs from new value (3)", true},
        {"stored parameter NaN", [](std::vector<Record>& f) { setDouble(*find(f, "data_1"), 1, 0, std::nan("")); },
         same, "Inconsistent constant matrix at position 1 p old value (nan) differs from new value (2.5)", true},
        {"no data_2", [](std::vector<Record>& f) { removeRecord(f, "data_2"); }, same,
         "Matrix data_2 does not exist", false},
        {"data_2 of integers",
         [](std::vector<Record>& f) {
             Record& d = *find(f, "data_2");
             d.type = 20;
             // An integer takes 4 bytes and a double 8. Halving the data keeps the record
             // consistent with its new type, so the type is the only thing wrong.
             d.data.resize(d.data.size() / 2);
         },
         same, "Inconsistent data type for data_2 matrix", false},
        {"a record after data_2",
         [](std::vector<Record>& f) {
             Record extra;
             extra.type = 0;
             extra.mrows = extra.ncols = 1;
             extra.name = "late";
             extra.data.assign(8, 0);
             // New columns are added at the end of the file, which works only while data_2 is the
             // last record.
             f.push_back(extra);
         },
         same, "Matrix data_2 is not the last matrix of the file", false},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.label);
        // Every case starts from a new file, so alterations do not add up.
        writeRun(file, ResultRun());
        std::vector<Record> records = raw_mat::readRecords(file);
        refusal.alterFile(records);
        writeRecords(file, records);
        // Taken after the alteration. The writer opens the file for updating and closes it again,
        // and this copy proves that a refusal changes no byte in between.
        const auto before = readBytes(file);
        ResultRun run;
        refusal.alterRun(run);
        bool fromWriter = false;
        EXPECT_EQ(continueError(file, run, &fromWriter), refusal.message);
        EXPECT_EQ(fromWriter, refusal.fromWriter);
        EXPECT_EQ(readBytes(file), before);
    }
    // Updating requires an existing file; a missing one is an error and not a reason to create it.
    EXPECT_EQ(continueError(dir + "/missing.mat", ResultRun()), "Could not open file: " + dir + "/missing.mat");
}

}  // namespace
