// The table file readers on text and MAT files: values as read, and the
// exact message of every failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/matfile/matfile.h"
#include "files/table_file_readers.h"
#include "tests/fixtures/scratch_directory.h"

namespace {

// Every case runs the same path: a file is written into the scratch directory, readTable runs one
// of the two readers over it, and the test compares the returned outcome with expected values or
// an expected message. Both readers are driven through one template, so text and MAT files are
// held to the same contract for results, ownership and error output. Error texts are compared
// whole, so a change of wording, line counting or punctuation in a reader shows up here.
struct ReadOutcome {
    bool ok = false;
    std::vector<double> values;  // row-major
    // Starts at -1, which no table can have, so a reader that reports success without setting the
    // counts fails the comparison instead of passing as an empty table.
    int rows = -1;
    int cols = -1;
    std::string errors;
};

// The reader gets data, rows and cols before they hold anything and fills them during readFile, so
// it has to bind them by reference. The array it leaves in data belongs to the caller, who frees
// it with delete[]; that is harmless if data is still null.
template <typename Reader>
ReadOutcome readTable(const std::string& path, const std::string& name) {
    ReadOutcome outcome;
    double* data = nullptr;
    Reader reader(path, name, data, outcome.rows, outcome.cols);
    // Capturing starts after construction, so only what readFile itself prints ends up in errors.
    // GetCapturedStderr ends the capture and has to follow before the next call of readTable
    // starts another.
    testing::internal::CaptureStderr();
    outcome.ok = reader.readFile();
    outcome.errors = testing::internal::GetCapturedStderr();
    // The counts are used only after success, since a leftover -1 would become a huge size_t. The
    // cast makes the product a size_t one instead of an int one. With zero rows the range is empty
    // and values stays empty.
    if (outcome.ok) outcome.values.assign(data, data + static_cast<size_t>(outcome.rows) * outcome.cols);
    delete[] data;
    return outcome;
}

// googletest builds a new fixture object for each test, so no test shares its ScratchDirectory
// object with another. Within a test, the loops reuse one file name for all their cases.
class TableFiles : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content) { return scratch.write(name, content); }
    ScratchDirectory scratch;
};

struct TextCase {
    const char* what;
    std::string content;
    std::vector<double> values;
    int rows, cols;
};

TEST_F(TableFiles, TextFilesReadTheNamedBlock) {
    // The CR case also leaves its last row without a line end. In the skipped block other(2,1),
    // the rows are 5 and 6; if the empty line between them counted as a row, skipping would stop
    // early and 6 would be taken for a table header.
    const std::vector<TextCase> cases = {
        {"LF", "#1\ndouble tab1(2,2)\n1 2\n3 4\n", {1, 2, 3, 4}, 2, 2},
        {"CRLF", "#1\r\ndouble tab1(2,2)\r\n1 2\r\n3 4\r\n", {1, 2, 3, 4}, 2, 2},
        {"CR", "#1\rdouble tab1(2,2)\r1 2\r3 4", {1, 2, 3, 4}, 2, 2},
        {"empty lines anywhere", "\n\n#1\n\ndouble tab1(2,2)\n\n1 2\n\n\n3 4\n\n", {1, 2, 3, 4}, 2, 2},
        {"tabs and exponents", "#1\ndouble tab1(1,3)\n\t1.5e1\t-2E-1  .25\n", {15, -0.2, 0.25}, 1, 3},
        {"numbers beyond the column count", "#1\ndouble tab1(1,2)\n1 2 3 4\n", {1, 2}, 1, 2},
        {"blanks around the counts", "#1\ndouble tab1 ( 1 ,  2 ) comment\n5 6\n", {5, 6}, 1, 2},
        {"counts without brackets", "#1\ndouble tab1 1 2\n5 6\n", {5, 6}, 1, 2},
        {"another block skipped, its empty line not a row",
         "#1\ndouble other(2,1)\n5\n\n6\ndouble tab1(1,2)\n7 8\n", {7, 8}, 1, 2},
        {"a block with no rows", "#1\ndouble tab1(0,3)\n", {}, 0, 3},
        {"later errors are never read", "#1\ndouble tab1(1,1)\n9\nnonsense\n", {9}, 1, 1},
    };
    for (const TextCase& c : cases) {
        // The outcome's errors are printed with a failed ok check, since they tell why the reader
        // gave up; what identifies the case in the table.
        const ReadOutcome got = readTable<TextFileReader>(write("t.txt", c.content), "tab1");
        EXPECT_TRUE(got.ok) << c.what << ": " << got.errors;
        EXPECT_EQ(got.errors, "") << c.what;
        EXPECT_EQ(got.values, c.values) << c.what;
        EXPECT_EQ(got.rows, c.rows) << c.what;
        EXPECT_EQ(got.cols, c.cols) << c.what;
    }
}

struct TextFailure {
    const char* what;
    std::string content;
    std::string message;  // "P" stands for the path
};

TEST_F(TableFiles, TextFileFailuresNameTheLine) {
    // Limits are probed from both sides: 65536 fits an int, but 65536 * 65536 = 2^32 does not, so
    // that header is refused, while 2000000000 * 1 fits and must fail later, for its missing rows.
    // The type ends at a space, so with a tab the whole line is quoted as the type. Under CRLF the
    // third text line is reported as 1 + 2 * 3 = 7.
    const std::vector<TextFailure> cases = {
        {"empty file", "", "Reading line 0 in file P. Unexpected end of file."},
        {"only empty lines", "\n\r\n", "Reading line 3 in file P. Unexpected end of file."},
        {"another version", "#2\ndouble tab1(1,1)\n1\n", "Reading line 1 in file P. Expected: \"#1\", found: \"#2\"."},
        {"no version line", "double tab1(1,1)\n1\n",
         "Reading line 1 in file P. Expected: \"#1\", found: \"double tab1(1,1)\"."},
        {"tab after the type", "#1\ndouble\ttab1(2,2)\n1 2\n3 4\n",
         "Reading line 2 in file P. Unsupported type (double\ttab1(2,2)), in table header. Supported types are: "
         "double."},
        {"another type", "#1\nint tab1(1,1)\n1\n",
         "Reading line 2 in file P. Unsupported type (int), in table header. Supported types are: double."},
        {"header without counts", "#1\ndouble tab1\n1\n",
         "Reading line 2 in file P. Expected table header, found: \"double tab1\"."},
        {"negative rows", "#1\ndouble tab1(-1,2)\n",
         "Reading line 2 in file P. Expected table header, found: \"double tab1(-1,2)\"."},
        {"rows beyond the int range", "#1\ndouble tab1(99999999999,2)\n",
         "Reading line 2 in file P. Expected table header, found: \"double tab1(99999999999,2)\"."},
        {"element count beyond the int range", "#1\ndouble tab1(65536,65536)\n",
         "Reading line 2 in file P. Expected table header, found: \"double tab1(65536,65536)\"."},
        {"short data line", "#1\ndouble tab1(2,3)\n1 2 3\n4 5\n",
         "Reading line 4 in file P. Incomplete data for table tab1. Missing one or more columns of data."},
        {"short data line, CRLF counts three per line", "#1\r\ndouble tab1(1,2)\r\n1\r\n",
         "Reading line 7 in file P. Incomplete data for table tab1. Missing one or more columns of data."},
        {"missing rows", "#1\ndouble tab1(3,1)\n1\n",
         "Reading file P. Unexpected end of file. Missing one or more rows of data."},
        {"huge row count", "#1\ndouble tab1(2000000000,1)\n1\n",
         "Reading file P. Unexpected end of file. Missing one or more rows of data."},
        {"no such table", "#1\ndouble other(1,1)\n1\n",
         "Reading file P. No table with name tab1 found in file. Unexpected end of file."},
        {"end inside a skipped block", "#1\ndouble other(3,1)\n1\n", "Reading file P. Unexpected end of file."},
    };
    for (const TextFailure& c : cases) {
        const std::string path = write("t.txt", c.content);
        const ReadOutcome got = readTable<TextFileReader>(path, "tab1");
        EXPECT_FALSE(got.ok) << c.what;
        std::string expected = c.message;
        // Replaces the space and the P together and puts the space back. Each message needs a "
        // P": without one, find returns npos and replace throws std::out_of_range.
        expected.replace(expected.find(" P"), 2, " " + path);
        // Comparing the entire captured text also proves that a failure prints one message and
        // nothing after it.
        EXPECT_EQ(got.errors, "[error]: " + expected + "\n") << c.what;
    }
}

// The 1 and 1022 blanks fill the first 1023 characters, so the 2 becomes a row of its own and one
// physical line satisfies tab1(2,1). Read as a single line, the 2 would be an ignored extra column
// and the second row would be missing.
TEST_F(TableFiles, ALineLongerThan1023CharactersIsReadAsSeveral) {
    std::string longLine = "1";
    longLine.append(1022, ' ');
    longLine += "2";  // character 1024 starts the next line
    const ReadOutcome got =
        readTable<TextFileReader>(write("t.txt", "#1\ndouble tab1(2,1)\n" + longLine + "\n"), "tab1");
    EXPECT_TRUE(got.ok) << got.errors;
    EXPECT_EQ(got.values, (std::vector<double>{1, 2}));
}

TEST_F(TableFiles, AMissingFileCannotBeOpened) {
    const std::string path = scratch.dir() + "/missing.txt";
    EXPECT_EQ(readTable<TextFileReader>(path, "tab1").errors, "[error]: Failed to open file " + path + ".\n");
    const std::string matPath = scratch.dir() + "/missing.mat";
    EXPECT_EQ(readTable<MatlabFileReader>(matPath, "tab1").errors, "[error]: Failed to open file " + matPath + ".\n");
}

TEST_F(TableFiles, MatFilesGiveTheNamedDoubleMatrixAsStored) {
    const std::string path = scratch.path("t.mat");
    {
        // The writer lives in its own block and is closed before a reader opens the same path.
        matfile::MATFile file(path);
        file.open(matfile::MATFile::OPEN_CREATE);
        const double other[] = {9, 9};
        const int counts[] = {1, 2, 3};
        // Column-major on disk: element (r, c) = 10 r + c.
        const double table[] = {0, 10, 1, 11, 2, 12};
        file.writeMatrixToFile<double>("other", 1, 2, other);
        file.writeMatrixToFile<int>("ints", 1, 3, counts);
        // Written last, so the reader has to get past a matrix of another name and one of another
        // type to reach it.
        file.writeMatrixToFile<double>("tab1", 2, 3, table);
        file.close();
    }
    const ReadOutcome got = readTable<MatlabFileReader>(path, "tab1");
    EXPECT_TRUE(got.ok) << got.errors;
    EXPECT_EQ(got.rows, 2);
    EXPECT_EQ(got.cols, 3);
    // Rows come out contiguous although columns were stored so: element (1, 0) = 10 is second on
    // disk and lands at index 1 * 3 + 0 = 3.
    EXPECT_EQ(got.values, (std::vector<double>{0, 1, 2, 10, 11, 12}));

    EXPECT_EQ(readTable<MatlabFileReader>(path, "ints").errors,
              "[error]: Reading header for matrix ints in file " + path + ". Matrix is not of type double.\n");
    EXPECT_EQ(readTable<MatlabFileReader>(path, "tab2").errors,
              "[error]: Reading matrix tab2 in file " + path + ". Unexpected error.\n");
}

// Either count being zero gives 0 by 0, and the stored 2000000000 is not passed on. The text
// format differs here: tab1(0,3) keeps its 3 columns. No elements exist, so the writer is given a
// null pointer.
TEST_F(TableFiles, AMatMatrixWithoutElementsIsAnEmptyTable) {
    const std::string path = scratch.path("t.mat");
    {
        matfile::MATFile file(path);
        file.open(matfile::MATFile::OPEN_CREATE);
        file.writeMatrixToFile<double>("rows", 2000000000, 0, nullptr);
        file.writeMatrixToFile<double>("cols", 0, 2000000000, nullptr);
        file.close();
    }
    for (const char* name : {"rows", "cols"}) {
        const ReadOutcome got = readTable<MatlabFileReader>(path, name);
        EXPECT_TRUE(got.ok) << got.errors;
        EXPECT_EQ(got.rows, 0) << name;
        EXPECT_EQ(got.cols, 0) << name;
    }
}

// The file exists and can be opened, but ten bytes are too few for a MAT header. The message is
// the same as for a matrix name that is not in the file.
TEST_F(TableFiles, ACorruptMatFileIsAnUnexpectedError) {
    const std::string path = write("t.mat", std::string(10, '\1'));
    const ReadOutcome got = readTable<MatlabFileReader>(path, "tab1");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.errors, "[error]: Reading matrix tab1 in file " + path + ". Unexpected error.\n");
}

}  // namespace
