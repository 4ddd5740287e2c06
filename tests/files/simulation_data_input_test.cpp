// The input data readers and the value of an input at a time: MAT files of
// the result-file layout and text files, the interpolation rules at jumps
// and for reversed time vectors, and every bad file with its message.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "files/simulation_data_input.h"
#include "tests/fixtures/scratch_directory.h"
#include "tests/fixtures/scripted_run.h"

using scripted_unit::drainTimeEvents;
using scripted_unit::ScriptedRun;

namespace {

// The scripted unit with the inputs u, w[1] and w[2].
struct ThreeInputs {
    // The order of the names fixes the indices the tests use: 0 is u, 1 is w[1] and 2 is w[2]. The
    // count and the names have to agree, and the reset comes first so that the setup starts from a
    // known state.
    ThreeInputs() {
        scripted_unit::reset();
        scripted_unit::layout.nInputVars = 3;
        input_names[0] = "u";
        input_names[1] = "w[1]";
        input_names[2] = "w[2]";
    }
    // The scripted unit is global, so the three inputs would otherwise still be declared for the
    // next test.
    ~ThreeInputs() { scripted_unit::reset(); }
};

// MAT records built from their on-disk layout (header fields, the name with
// its NUL, column-major data), so that bad files can be made too.
template <typename T>
void append(std::string& bytes, T value) {
    // Writes the value in the byte order of the host. The width in the file is sizeof(T), so
    // callers must pass exactly the type that the record calls for.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// A negative namlen stands for the true length including the NUL, which is 5 for "name". A given
// namlen is written as it is while the name bytes stay the same, which lets a test claim a length
// that the file does not hold.
std::string header(int32_t type, int32_t mrows, int32_t ncols, const std::string& name, int32_t namlen = -1) {
    std::string bytes;
    for (int32_t field : {type, mrows, ncols, 0, namlen < 0 ? static_cast<int32_t>(name.size() + 1) : namlen})
        append(bytes, field);
    return bytes + name + '\0';
}

// "Aclass" as the result file writes it: the four texts are its rows.
std::string aclass(const char* last = "binTrans") {
    // The matrix has 4 rows and 11 columns, 11 being the length of "Atrajectory". Shorter texts
    // are filled with NULs, and a longer one would be cut off.
    const std::string texts[] = {"Atrajectory", "1.1", "Test", last};
    std::string bytes = header(51, 4, 11, "Aclass");
    // Column-major order puts one character of each text side by side, so the data begin with
    // "A1Tb" and not with "Atrajectory".
    for (size_t c = 0; c < 11; ++c)
        for (const std::string& text : texts) bytes += c < text.size() ? text[c] : '\0';
    return bytes;
}

// Names as columns of 8 characters, "Time" first.
std::string names(const std::vector<std::string>& variables) {
    // The extra column is for "Time", which callers leave out of their list. A name may have at
    // most 8 characters, since 8 - name.size() is unsigned and would wrap for a longer one.
    std::string bytes = header(51, 8, static_cast<int32_t>(variables.size() + 1), "name");
    bytes += std::string("Time") + std::string(4, '\0');
    for (const std::string& name : variables) bytes += name + std::string(8 - name.size(), '\0');
    return bytes;
}

// dataInfo columns (matrix, row) per variable, the time's first.
std::string dataInfo(const std::vector<std::pair<int, int>>& entries) {
    // Entry k describes column k of the name matrix, so the list must include the time and is one
    // longer than the list given to names(). Rows count from 1, and a negative row asks for the
    // negated values.
    std::string bytes = header(20, 4, static_cast<int32_t>(entries.size()), "dataInfo");
    for (const auto& [matrix, row] : entries) {
        // The explicit int32_t fixes each field at four bytes, because append takes the width from
        // its argument.
        append(bytes, int32_t{matrix});
        append(bytes, int32_t{row});
        append(bytes, int32_t{0});
        append(bytes, int32_t{-1});
    }
    return bytes;
}

// A double matrix from its columns (one per time point when transposed).
std::string doubles(const std::string& name, const std::vector<std::vector<double>>& columns) {
    // The row count is taken from the first column, so all columns must have the same length or
    // the header will not fit the data. An empty list gives a 0 by 0 matrix.
    const int32_t mrows = columns.empty() ? 0 : static_cast<int32_t>(columns[0].size());
    std::string bytes = header(0, mrows, static_cast<int32_t>(columns.size()), name);
    for (const auto& column : columns)
        for (double value : column) append(bytes, value);
    return bytes;
}

// A result-layout file for the inputs: u and w[1] in data_2 (time points
// 0, 1, 1, 2 with u = 0, 10, 20, 30 and w[1] = 2 t), w[2] a parameter of
// data_1 (5 from start 0 to stop 2), and a variable that is no input.
const std::vector<std::string> kNames = {"other", "w[2]", "u", "w[1]"};
// The pairs belong to Time, other, w[2], u and w[1] in turn. For u, {2, 3} is the third value of
// each point in data_2: the point {1, 7, 10, 2} gives u = 10, and {2, 4} gives w[1] = 2 from the
// same point.
const std::vector<std::pair<int, int>> kDataInfo = {{0, 1}, {2, 2}, {1, 2}, {2, 3}, {2, 4}};
std::string data1() { return doubles("data_1", {{0, 5}, {2, 5}}); }
// The time 1 occurs twice to make a jump. There u goes from 10 to 20, whereas w[1] is 2 on both
// sides and stays continuous.
std::string data2() {
    return doubles("data_2", {{0, 7, 0, 0}, {1, 7, 10, 2}, {1, 7, 20, 2}, {2, 7, 30, 4}});
}
// The complete, valid file. Tests of bad files put the same parts together with one of them
// changed, cut short or left out.
std::string resultLayout() { return aclass() + names(kNames) + dataInfo(kDataInfo) + data1() + data2(); }

// Gives each test a run with three inputs, and helpers that read a data file and query the result.
// The data that were read belong to the library and not to the fixture, so at() and withData() see
// whatever the latest read() left behind.
class DataInput : public ::testing::Test {
protected:
    void SetUp() override {
        // The run covers all time points in the data files, which lie between 0 and 4. read()
        // hands the reader options of its own, so these limits do not reach it as an argument.
        run.options.start = 0.0;
        run.options.stop = 10.0;
    }
    void TearDown() override {
        // Options without a data file are read at the end, so that the global input data of this
        // test are not carried into the next one. TearDown runs before the members are destroyed,
        // while the run and the inputs still exist.
        SIM_OPTIONS none;
        readDataInputFile(&none);
    }
    std::string write(const std::string& name, const std::string& content) { return scratch.write(name, content); }
    // Reads the file as the run's data file; what went to the error stream.
    static std::string read(const std::string& file) {
        SIM_OPTIONS options;
        options.InputVariableDataFile = file;
        // GoogleTest allows one capture of the error stream at a time, so read() must not be
        // called while a test has its own capture open.
        testing::internal::CaptureStderr();
        readDataInputFile(&options);
        return testing::internal::GetCapturedStderr();
    }
    // Which of u, w[1], w[2] have data ("-" for none).
    static std::string withData() {
        // The result always has three places in index order, so "- - w2" means that w[2] alone has
        // data.
        const char* labels[] = {"u", "w1", "w2"};
        std::string text;
        for (int i = 0; i < 3; ++i)
            text += std::string(i > 0 ? " " : "") + (existsDataInputForInputVariable(i) ? labels[i] : "-");
        return text;
    }
    static double at(int input, double t) { return getDataInputForInputVariable(input, t); }
    // Sets both flags for a single query and clears them again, so that a following plain at() is
    // not taken for a query at an event. What the query changes inside the reader stays, and
    // expectJumpValues relies on that.
    double atTimeEvent(int input, double t, bool discrete) {
        reachedTimeEvent = 1;
        run.data->discreteCall = discrete ? 1 : 0;
        const double value = at(input, t);
        reachedTimeEvent = 0;
        run.data->discreteCall = 0;
        return value;
    }

    // The jump of u at 1 in the points 0, 1, 1, 2 with the values 0, 10,
    // 20, 30.
    void expectJumpValues(int u) {
        // The order of these queries is part of the test, because the answer at the time 1 depends
        // on the earlier ones. Halfway from 0 to 10 the value is 5, and at 1 itself the value
        // before the jump holds at first.
        EXPECT_DOUBLE_EQ(at(u, 0.5), 5.0);
        EXPECT_DOUBLE_EQ(at(u, 1.0), 10.0);
        // Reaching the time event is not enough to pass the jump. The discrete call below does it,
        // and after that even a call that is not discrete gives 20.
        EXPECT_DOUBLE_EQ(atTimeEvent(u, 1.0, false), 10.0);
        EXPECT_DOUBLE_EQ(atTimeEvent(u, 1.0, true), 20.0);
        EXPECT_DOUBLE_EQ(atTimeEvent(u, 1.0, false), 20.0);
        // The run goes on from the value after the jump.
        EXPECT_DOUBLE_EQ(at(u, 1.0), 20.0);
        // Past the jump the value is 20 + (30 - 20) * 0.5 = 25. Beyond either end of the data the
        // nearest value is held, with no extrapolation.
        EXPECT_DOUBLE_EQ(at(u, 1.5), 25.0);
        EXPECT_DOUBLE_EQ(at(u, 3.0), 30.0);
        EXPECT_DOUBLE_EQ(at(u, -1.0), 0.0);
    }

    // Members are built in this order and destroyed in reverse, so the inputs are declared before
    // the run is set up and are reset after it is gone.
    ThreeInputs inputs;
    ScriptedRun run;
    ScratchDirectory scratch;
};

TEST_F(DataInput, TextFileFeedsScalarAndVectorInputs) {
    // Each row is a time followed by its values, and the block w(2,3) feeds w[1] and w[2] from its
    // two value columns. The file also holds things to be passed over without a message: a blank
    // line inside a block, a block whose name is no input, and a surplus 99 at the end of a row.
    const std::string file = write("data.txt",
                                   "#1\n"
                                   "double u(4,2)\n0 0\n1 10\n\n1 20\n2 30\n"
                                   "double unknown(2,2)\n0 5\n1 5\n"
                                   "double w(2,3)\n0 1 -1\n4 5 3 99\n");
    EXPECT_EQ(read(file), "");
    EXPECT_EQ(withData(), "u w1 w2");
    // The repeated time point of u gives one time event. The plain time points give none.
    EXPECT_EQ(drainTimeEvents(), std::vector<double>{1.0});
    expectJumpValues(0);
    // Over the points 0 and 4, w[1] is 1 + (5 - 1) * 1/4 = 2 and w[2] is -1 + (3 + 1) * 3/4 = 2.
    // At 9 the last value 3 is held.
    EXPECT_DOUBLE_EQ(at(1, 1.0), 2.0);
    EXPECT_DOUBLE_EQ(at(2, 3.0), 2.0);
    EXPECT_DOUBLE_EQ(at(2, 9.0), 3.0);
}

TEST_F(DataInput, ReversedTimeVectorsGiveTheSameValues) {
    // The two rows at the time 1 are swapped as well, 20 before 10. Sorting by time while keeping
    // the file order of equal times would turn the jump around; the whole block has to be read
    // backwards.
    const std::string file =
        write("data.txt", "#1\ndouble u(4,2)\n2 30\n1 20\n1 10\n0 0\ndouble w(2,3)\n4 5 3\n0 1 -1\n");
    EXPECT_EQ(read(file), "");
    EXPECT_EQ(drainTimeEvents(), std::vector<double>{1.0});
    expectJumpValues(0);
    EXPECT_DOUBLE_EQ(at(1, 1.0), 2.0);
    // Before the first time the value of the smallest time is held, although it stands in the last
    // row of the block.
    EXPECT_DOUBLE_EQ(at(1, -1.0), 1.0);
    EXPECT_DOUBLE_EQ(at(1, 5.0), 5.0);
}

TEST_F(DataInput, MatFileOfTheResultLayoutFeedsInputsByName) {
    // The file lists the variables in an order other than that of the inputs, with a foreign one
    // in between, so matching by position would give wrong values.
    const std::string file = write("data.mat", resultLayout());
    EXPECT_EQ(read(file), "");
    EXPECT_EQ(withData(), "u w1 w2");
    EXPECT_EQ(drainTimeEvents(), std::vector<double>{1.0});
    expectJumpValues(0);
    EXPECT_DOUBLE_EQ(at(1, 0.5), 1.0);  // w[1] over the time vector of u
    EXPECT_DOUBLE_EQ(at(1, 1.5), 3.0);
    EXPECT_DOUBLE_EQ(at(2, 1.0), 5.0);  // w[2]: start and stop of data_1
}

TEST_F(DataInput, ANegativeDataInfoColumnIsTheNegatedColumn) {
    // w[1] the negated alias of u's column, w[2] of the parameter's.
    const std::string file =
        write("data.mat", aclass() + names(kNames) + dataInfo({{0, 1}, {2, 2}, {1, -2}, {2, 3}, {2, -3}}) + data1() +
                              data2());
    EXPECT_EQ(read(file), "");
    EXPECT_EQ(withData(), "u w1 w2");
    // u must keep its own sign although w[1] reads the same column. Negating the shared column in
    // place would fail here.
    expectJumpValues(0);
    EXPECT_DOUBLE_EQ(at(1, 0.5), -5.0);
    // u is 25 at 1.5, so the alias gives -25.
    EXPECT_DOUBLE_EQ(at(1, 1.5), -25.0);
    EXPECT_DOUBLE_EQ(at(2, 1.0), -5.0);
}

// An input defined a second time keeps its first data, with one error line;
// no other input loses or changes its data (the later definition once took
// over the time vector that other inputs shared, or dropped theirs).
TEST_F(DataInput, AnInputDefinedTwiceKeepsItsFirstDataAndTheOthersTheirs) {
    // An independent reference for the expected values. It needs strictly ascending times and
    // holds the end values outside them. For the times 0, 1, 2, 4 and t = 1.5 the search stops at
    // k = 2, and the values 10 and 20 give 10 + 10 * 0.5 / 1 = 15.
    const auto linear = [](std::vector<double> times, std::vector<double> values) {
        // The vectors are captured by copy because they are parameters, which are gone when the
        // returned function is called.
        return [times, values](double t) {
            if (t <= times.front()) return values.front();
            size_t k = 1;
            while (k + 1 < times.size() && times[k] < t) ++k;
            if (t >= times.back()) return values.back();
            return values[k - 1] + (values[k] - values[k - 1]) * (t - times[k - 1]) / (times[k] - times[k - 1]);
        };
    };
    const std::vector<double> times = {0, 1, 2, 4};
    const auto u = linear(times, {0, 10, 20, 40});
    const auto w1 = linear(times, {0, 1, 2, 4});
    const auto w2 = linear(times, {100, 200, 300, 500});
    // One file with repeated definitions: the inputs that are reported, and a reference function
    // for each input by index.
    struct Case {
        const char* what;
        const char* name;
        std::string content;
        std::vector<const char*> repeated;  // in the order of their error lines
        std::function<double(double)> expected[3];
    };
    // The repeated definitions hold other values than the first, so that a mix-up shows: the
    // second u is 7 in data_3, and in the same-matrix case it points to the values of w[2]. A
    // vector block can be used in part: after w[2] alone, the block w still supplies w[1], which
    // rises from 0 to 8, while its column of 9s is dropped.
    const Case cases[] = {
        {"MAT: time, u, w[1], u, w[2]; the second u alone in data_3", "data.mat",
         aclass() + names({"u", "w[1]", "u", "w[2]"}) + dataInfo({{0, 1}, {2, 2}, {2, 3}, {3, 2}, {2, 4}}) +
             doubles("data_1", {{0, 0}, {4, 0}}) +
             doubles("data_2", {{0, 0, 0, 100}, {1, 10, 1, 200}, {2, 20, 2, 300}, {4, 40, 4, 500}}) +
             doubles("data_3", {{0, 7}, {4, 7}}),
         {"u"},
         {u, w1, w2}},
        {"MAT: the second u in the same data matrix", "data.mat",
         aclass() + names({"u", "w[1]", "u", "w[2]"}) + dataInfo({{0, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 4}}) +
             doubles("data_1", {{0, 0}, {4, 0}}) +
             doubles("data_2", {{0, 0, 0, 100}, {1, 10, 1, 200}, {2, 20, 2, 300}, {4, 40, 4, 500}}),
         {"u"},
         {u, w1, w2}},
        {"text: the vector w, then w[1] alone", "data.txt",
         "#1\ndouble w(4,3)\n0 0 100\n1 1 200\n2 2 300\n4 4 500\ndouble w[1](2,2)\n0 9\n4 9\n"
         "double u(4,2)\n0 0\n1 10\n2 20\n4 40\n",
         {"w[1]"},
         {u, w1, w2}},
        {"text: w[2] alone, then the vector w", "data.txt",
         "#1\ndouble w[2](4,2)\n0 100\n1 200\n2 300\n4 500\ndouble w(2,3)\n0 0 9\n4 8 9\n"
         "double u(4,2)\n0 0\n1 10\n2 20\n4 40\n",
         {"w[2]"},
         {u, linear({0, 4}, {0, 8}), w2}},
        {"text: w[1] alone, then the vector w, then u twice", "data.txt",
         "#1\ndouble w[1](4,2)\n0 0\n1 1\n2 2\n4 4\ndouble w(2,3)\n0 9 100\n4 9 500\n"
         "double u(4,2)\n0 0\n1 10\n2 20\n4 40\ndouble u(2,2)\n0 5\n4 5\n",
         {"w[1]", "u"},
         {u, w1, linear({0, 4}, {100, 500})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = write(c.name, c.content);
        std::string expected;
        // The message names the single input, such as w[2], even where the repetition comes from a
        // block called w.
        for (const char* input : c.repeated)
            expected += std::string("[error]: Input variable ") + input + " is defined more than once in file " + file +
                        ". Only its first definition is used.\n";
        EXPECT_EQ(read(file), expected);
        EXPECT_EQ(withData(), "u w1 w2");
        // The times lie before, on, between and after the time points, so a time vector taken from
        // another definition would show up.
        for (int input = 0; input < 3; ++input)
            for (double t : {-1.0, 0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0})
                EXPECT_DOUBLE_EQ(at(input, t), c.expected[input](t)) << "input " << input << " at " << t;
        // No time is repeated within a definition, so a dropped definition must not leave a time
        // event behind either.
        EXPECT_EQ(drainTimeEvents(), std::vector<double>{});
    }
}

TEST_F(DataInput, NamesAreMatchedExactlyOrByTheirVectorPrefix) {
    EXPECT_EQ(getIndexOfInputVariable("u"), 0);
    EXPECT_EQ(getIndexOfInputVariable("w[2]"), 2);
    // A name ending in the opening bracket stands for a vector and gives its first element, from
    // which the value columns of a block are counted.
    EXPECT_EQ(getIndexOfInputVariable("w["), 1);
    EXPECT_EQ(getIndexOfInputVariable("u["), -1);  // "u" is not longer than "u["
    // Without the bracket the beginning of a name is not enough, or a scalar w could be taken for
    // w[1].
    EXPECT_EQ(getIndexOfInputVariable("w"), -1);
    EXPECT_EQ(getIndexOfInputVariable(""), -1);
}

TEST_F(DataInput, QueriesOutsideTheDataAreReported) {
    // With a single point there is nothing to interpolate, and u is 4 at all times.
    EXPECT_EQ(read(write("data.txt", "#1\ndouble u(1,2)\n0 4\n")), "");
    testing::internal::CaptureStderr();
    // 3 is one past the last index. An index out of range and an input without data both give 0,
    // but with different messages, and the query of u at 7 adds no message at all.
    EXPECT_EQ(at(3, 0.0), 0.0);
    EXPECT_EQ(at(-1, 0.0), 0.0);
    EXPECT_EQ(at(1, 0.0), 0.0);
    EXPECT_EQ(at(0, 7.0), 4.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[error]: Index out of bounds in getDataInputForInputVariable().\n"
              "[error]: Index out of bounds in getDataInputForInputVariable().\n"
              "[error]: No value available for variable with specified index in get_input_variable_value().\n");
    EXPECT_FALSE(existsDataInputForInputVariable(3));
}

// A file, the error it should cause and what withData() should return afterwards. An empty message
// means that nothing may be reported.
struct BadFile {
    const char* what;
    const char* name;
    std::string content;  // not written when the file should be missing
    bool missing;
    std::string message;  // "P" stands for the path
    const char* inputsWithData;
};

TEST_F(DataInput, BadFilesAreReportedAndTheRestOfTheRunGoesOn) {
    // A header alone, claiming 2^20 * 2^20 doubles of 8 bytes, or 2^43 bytes. In 32 bits that size
    // would wrap to 0, and the reader would find data_2 right behind the header.
    const std::string bigSkip = header(0, 1 << 20, 1 << 20, "big");
    const std::vector<BadFile> cases = {
        {"unsupported extension", "data.csv", "", true,
         "Unsupported file extension of simulation data input file.\nSupported extensions are: .mat and txt. "
         "Specified file name is: P",
         "- - -"},
        {"a name of four characters", ".mat", "", true,
         "Unsupported file extension of simulation data input file.\nSupported extensions are: .mat and txt. "
         "Specified file name is: .mat",
         "- - -"},
        {"missing MAT file", "missing.mat", "", true, "Opening file P.", "- - -"},
        {"missing text file", "missing.txt", "", true, "Opening file P.", "- - -"},
        {"empty MAT file", "data.mat", "", false, "Reading matrix Aclass from file P", "- - -"},
        {"10-byte MAT file", "data.mat", std::string(10, '\0'), false, "Reading matrix Aclass from file P", "- - -"},
        {"no dataInfo", "data.mat", aclass() + names(kNames), false, "Reading matrix dataInfo from file P", "- - -"},
        {"name length beyond the file", "data.mat", aclass() + header(51, 1, 1, "name", 1 << 30), false,
         "Reading matrix name from file P", "- - -"},
        {"negative rows", "data.mat", aclass() + header(51, -1, 5, "name"), false,
         "Reading matrix name from file P", "- - -"},
        {"dataInfo shorter than the names", "data.mat", aclass() + names(kNames) + dataInfo({{0, 1}, {2, 2}}),
         false, "Reading matrix dataInfo from file P", "- - -"},
        {"dataInfo(0,0) not 0", "data.mat",
         aclass() + names(kNames) + dataInfo({{1, 1}, {2, 2}, {1, 2}, {2, 3}, {2, 4}}) + data1() + data2(), false,
         "Element (0,0) in matrix dataInfo(0,0) is not 0 in file P", "- - -"},
        {"data beyond the file: the inputs read before keep their data", "data.mat",
         aclass() + names(kNames) + dataInfo(kDataInfo) + data1() + data2().substr(0, 60), false,
         "Reading matrix data_2 from file P", "- - w2"},
        {"a skip of 2^43 bytes does not wrap", "data.mat",
         aclass() + names(kNames) + dataInfo(kDataInfo) + data1() + bigSkip + data2(), false,
         "Reading matrix data_2 from file P. Matrix does not exist.", "- - w2"},
        {"a data matrix that does not exist", "data.mat",
         aclass() + names(kNames) + dataInfo({{0, 1}, {2, 2}, {1, 2}, {3, 3}, {2, 4}}) + data1() + data2(), false,
         "Reading matrix data_3 from file P. Matrix does not exist.", "- - w2"},
        {"a column beyond the data matrix", "data.mat",
         aclass() + names(kNames) + dataInfo({{0, 1}, {2, 2}, {1, 2}, {2, 9}, {2, 4}}) + data1() + data2(), false,
         "Reading matrix data_2 from file P", "- - w2"},
        {"a column number of the smallest int", "data.mat",
         aclass() + names(kNames) + dataInfo({{0, 1}, {2, 2}, {1, 2}, {2, INT_MIN}, {2, 4}}) + data1() + data2(),
         false, "Reading matrix data_2 from file P", "- - w2"},
        {"a time column of the smallest int", "data.mat",
         aclass() + names(kNames) + dataInfo({{0, INT_MIN}, {2, 2}, {1, 2}, {2, 3}, {2, 4}}) + data1() + data2(),
         false, "Reading matrix data_1 from file P", "- - -"},
        {"a time point that is not finite: no input keeps data from the file", "data.mat",
         aclass() + names(kNames) + dataInfo(kDataInfo) + data1() +
             doubles("data_2", {{0, 7, 0, 0}, {1, 7, 10, 2}, {HUGE_VAL, 7, 20, 2}, {2, 7, 30, 4}}),
         false, "Reading matrix data_2 from file P", "- - -"},
        {"a time point that is not a number in data_1", "data.mat",
         aclass() + names(kNames) + dataInfo(kDataInfo) + doubles("data_1", {{NAN, 5}, {2, 5}}) + data2(), false,
         "Reading matrix data_1 from file P", "- - -"},
        {"empty text file", "data.txt", "", false, "Reading line 0 in file P. Unexpected end of file.", "- - -"},
        {"text without #1", "data.txt", "#2\ndouble u(1,2)\n0 1\n", false,
         "Reading line 1 in file P. Expected: \"#1\", found: \"#2\".", "- - -"},
        {"text of another type", "data.txt", "#1\ndouble u(1,2)\n0 1\nfloat w(1,3)\n0 1 2\n", false,
         "Reading matrix header at line 4 in file P. Unsupported variable type found: \"float\", supported types "
         "are: double.",
         "u - -"},
        {"tab after the type", "data.txt", "#1\ndouble\tu(1,2)\n0 1\n", false,
         "Reading matrix header at line 2 in file P. Unsupported variable type found: \"double\tu(1,2)\", "
         "supported types are: double.",
         "- - -"},
        {"no matrix header", "data.txt", "#1\n\ndouble u\n", false,
         "Reading line 3 in file P. Expected matrix header, found: \"double u\".", "- - -"},
        {"ending inside a block", "data.txt", "#1\ndouble u(3,2)\n0 1\n", false,
         "Reading line 3 in file P. Unexpected end of file.", "- - -"},
        {"ending inside a block of an unknown name", "data.txt", "#1\ndouble u(1,2)\n0 1\ndouble x(3,2)\n0 1\n",
         false, "Reading line 5 in file P. Unexpected end of file.", "u - -"},
        {"incomplete data", "data.txt", "#1\ndouble u(2,2)\n0 1\n1\n", false,
         "Reading line 4 in file P. Incomplete data.", "- - -"},
        {"a time point that is not a number", "data.txt",
         "#1\ndouble u(2,2)\n0 1\n1 2\ndouble w(2,3)\n0 1 2\nnan 3 4\n", false,
         "Reading line 7 in file P. Incomplete data.", "- - -"},
        {"an infinite time point", "data.txt", "#1\ndouble u(2,2)\n0 1\n-inf 2\n", false,
         "Reading line 4 in file P. Incomplete data.", "- - -"},
        {"values that are not finite are data", "data.txt", "#1\ndouble u(2,2)\n0 inf\n1 nan\n", false, "",
         "u - -"},
        {"more value columns than inputs", "data.txt", "#1\ndouble w(1,4)\n0 1 2 3\n", false,
         "Reading matrix w in file P. Only 2 of its 3 value columns have an input variable.", "- w1 w2"},
        {"blocks of unknown names only", "data.txt", "#1\ndouble x(1,2)\n0 1\ndouble y(1,5)\n0 1 2 3 4\n", false, "",
         "- - -"},
    };
    for (const BadFile& c : cases) {
        // A missing file gets a path in the scratch directory but is not created, so opening it
        // must fail.
        const std::string file = c.missing ? scratch.dir() + "/" + c.name : write(c.name, c.content);
        std::string expected = c.message;
        // The search includes the space so that a P inside a word is not taken for the
        // placeholder. One replacement is enough, since a message names the path at most once.
        if (const size_t p = expected.find(" P"); p != std::string::npos) expected.replace(p, 2, " " + file);
        // The bare name is passed for ".mat" because its length of four characters is what is
        // tested, and a directory in front would make it longer.
        const std::string errors = read(c.missing && std::string(c.name) == ".mat" ? c.name : file);
        EXPECT_EQ(errors, expected.empty() ? "" : "[error]: " + expected + "\n") << c.what;
        EXPECT_EQ(withData(), c.inputsWithData) << c.what;
        // Takes out the events of the blocks that were read, so they do not pile up from case to
        // case.
        drainTimeEvents();
        // Many cases share the names data.mat and data.txt, so each starts without the file of the
        // one before. For a missing file the call fails, which does not matter here.
        std::remove(file.c_str());
    }
}

}  // namespace
