// The MAT library against hand-built bytes: round trips of every type,
// navigation, in-place and column-wise writing, and crafted bad files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "files/matfile/matfile.h"

using matfile::CharMatrix;
using matfile::MATFile;
using matfile::MATFileError;
using matfile::Matrix;

namespace {

// mkdtemp replaces the six X characters inside the string itself, so the returned pattern is the
// name of the directory just created. It needs a writable buffer, hence &pattern[0]. A failure is
// recorded by EXPECT_NE but does not stop the function.
std::string makeTempDir() {
    std::string pattern = ::testing::TempDir() + "matfileXXXXXX";
    char* dir = mkdtemp(&pattern[0]);
    EXPECT_NE(dir, nullptr);
    return pattern;
}

// Stream buffer iterators take raw bytes without skipping whitespace. A file that cannot be opened
// yields an empty vector, so the caller's comparison fails instead of an exception being thrown.
std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The cast to unsigned keeps the shifts well defined for negative values. The low byte goes first
// whatever the host order is: 7 becomes 7, 0, 0, 0.
void appendInt(std::vector<unsigned char>& bytes, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(u >> shift));
}

// Unlike appendInt this copies the bytes in host order, so the expected doubles agree with the
// little-endian headers on a little-endian machine. memcpy avoids reading the value through an
// unrelated pointer type.
template <typename T>
void appendValue(std::vector<unsigned char>& bytes, T value) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// One record built by hand: header fields in little-endian order, the name
// with its NUL, then the raw data bytes.
std::vector<unsigned char> record(int32_t type, int32_t mrows, int32_t ncols, const std::string& name,
                                  const std::vector<unsigned char>& data, int32_t imagf = 0, int32_t namlen = -1) {
    std::vector<unsigned char> bytes;
    appendInt(bytes, type);
    appendInt(bytes, mrows);
    appendInt(bytes, ncols);
    appendInt(bytes, imagf);
    // The stored length counts the NUL, so "ab" gives 3. A namlen of zero or more overrides it,
    // which lets a case declare a length that disagrees with the name bytes that follow; the
    // default of -1 means derive it.
    appendInt(bytes, namlen >= 0 ? namlen : static_cast<int32_t>(name.size() + 1));
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::vector<unsigned char> doubles(std::initializer_list<double> values) {
    std::vector<unsigned char> bytes;
    for (double v : values) appendValue(bytes, v);
    return bytes;
}

std::vector<unsigned char> concat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// The catch takes the base class and then tests the dynamic type, so an Exception of another kind
// is reported as a failure here, while an exception outside that hierarchy leaves the helper. The
// text must match in full, so rewording a library message breaks these tests.
void expectMatError(const std::function<void()>& operation, const std::string& message) {
    try {
        operation();
        ADD_FAILURE() << "expected MATFileError \"" << message << "\"";
    } catch (const Exception& e) {
        EXPECT_NE(dynamic_cast<const MATFileError*>(&e), nullptr);
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// The tests built on this fixture get a fresh directory each and delete it afterwards, so they can
// reuse plain file names without seeing one another's files.
class MatFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

// Every element type, stored column-major, read as stored and transposed.
template <typename T>
void roundTrip(const std::string& file, const std::vector<T>& columnMajor, int32_t mrows, int32_t ncols) {
    {
        // The writer has its own block, so it is closed and destroyed before the reader opens the
        // same path.
        MATFile out(file);
        out.open(MATFile::OPEN_CREATE);
        out.writeMatrixToFile<T>("m", mrows, ncols, columnMajor.data());
        out.close();
    }
    MATFile in(file);
    in.open(MATFile::OPEN_READ);
    ASSERT_TRUE(in.goToMatrix("m"));
    EXPECT_EQ(in.getCurrentMatrixNRows(), mrows);
    EXPECT_EQ(in.getCurrentMatrixNCols(), ncols);
    std::unique_ptr<Matrix<T>> stored;
    std::unique_ptr<Matrix<T>> transposed;
    // char has its own accessor that returns a CharMatrix, so the branch is chosen at compile
    // time. Both reads follow a single goToMatrix, which works because reading a matrix keeps the
    // file positioned at it.
    if constexpr (std::is_same_v<T, char>) {
        stored.reset(in.getCurrentMatrixAsChar(false));
        transposed.reset(in.getCurrentMatrixAsChar(true));
    } else {
        stored.reset(in.getCurrentMatrix<T>(false));
        transposed.reset(in.getCurrentMatrix<T>(true));
    }
    EXPECT_EQ(stored->name(), "m");
    EXPECT_EQ(stored->rows(), mrows);
    EXPECT_EQ(stored->cols(), ncols);
    EXPECT_EQ(transposed->rows(), ncols);
    EXPECT_EQ(transposed->cols(), mrows);
    for (int32_t r = 0; r < mrows; ++r)
        for (int32_t c = 0; c < ncols; ++c) {
            // Column-major index: with 2 rows and 3 columns, element (1, 2) is at 1 + 2 * 2 = 5,
            // the last value. The transposed matrix must hold the same value at (2, 1).
            const T expected = columnMajor[static_cast<size_t>(r + c * mrows)];
            EXPECT_EQ((*stored)(r, c), expected);
            EXPECT_EQ((*transposed)(c, r), expected);
        }
    in.close();
}

TEST_F(MatFileTest, RoundTripsEveryTypeAsStoredAndTransposed) {
    roundTrip<double>(path("d.mat"), {1.5, -2.25, 3e300, 4.0, 5e-300, -6.0}, 2, 3);
    // The smallest int is spelled as a subtraction because the literal 2147483648 does not fit an
    // int. Together with the largest int it covers both ends of the range.
    roundTrip<int>(path("i.mat"), {1, -2, 2147483647, -2147483647 - 1, 0, 7}, 3, 2);
    roundTrip<float>(path("f.mat"), {0.5f, 1.25f, -3.0f, 1e30f}, 4, 1);
    roundTrip<char>(path("c.mat"), {'a', 'b', 'c', 'd', 'e', 'f'}, 2, 3);
}

TEST_F(MatFileTest, RecordBytesAreTheVersion4Layout) {
    const std::string file = path("bytes.mat");
    MATFile out(file);
    out.open(MATFile::OPEN_CREATE);
    const double values[] = {1.0, 2.0};
    out.writeMatrixToFile<double>("ab", 2, 1, values);
    const int ints[] = {7};
    out.writeMatrixToFile<int>("n", 1, 1, ints);
    // Zero rows times three columns is zero elements, so there is no data to point to. The record
    // must still be written, with its header and name and no data bytes.
    out.writeMatrixToFile<char>("empty", 0, 3, nullptr);
    out.close();
    std::vector<unsigned char> intData;
    appendInt(intData, 7);
    // Records follow one another without padding. With a 20-byte header they take 20 + 3 + 16, 20
    // + 2 + 4 and 20 + 6 + 0 bytes, 91 in all, and the type field is 0 for double, 20 for int and
    // 51 for char.
    const auto expected =
        concat({record(0, 2, 1, "ab", doubles({1.0, 2.0})), record(20, 1, 1, "n", intData), record(51, 0, 3, "empty", {})});
    EXPECT_EQ(readBytes(file), expected);
}

TEST_F(MatFileTest, RowMajorMatrixIsStoredAsItsTranspose) {
    const std::string file = path("rowmajor.mat");
    // The last argument selects row-major storage. The values spell out their position, so element
    // (1, 2) is 12 and a swapped index shows up at once.
    Matrix<double> written("rm", 2, 3, true);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) written(r, c) = 10 * r + c;
    MATFile out(file);
    out.open(MATFile::OPEN_CREATE);
    written.writeToFile(out);
    out.close();
    // Each row became one stored column.
    EXPECT_EQ(readBytes(file), record(0, 3, 2, "rm", doubles({0, 1, 2, 10, 11, 12})));

    MATFile in(file);
    in.open(MATFile::OPEN_READ);
    ASSERT_TRUE(in.goToFirstMatrix());
    // The file holds 3 rows and 2 columns. Asking for the transpose undoes the swap made on
    // writing and gives back the original 2 by 3 shape.
    std::unique_ptr<Matrix<double>> back(in.getCurrentMatrix<double>(true));
    ASSERT_EQ(back->rows(), 2);
    ASSERT_EQ(back->cols(), 3);
    double row[3];
    double col[2];
    back->getRow(1, row);
    back->getCol(2, col);
    EXPECT_EQ(std::vector<double>(row, row + 3), (std::vector<double>{10, 11, 12}));
    EXPECT_EQ(std::vector<double>(col, col + 2), (std::vector<double>{2, 12}));
    // Read without transposing, the matrix is 3 by 2. A row then has two elements, which is why
    // the two-element col buffer can be reused for it.
    std::unique_ptr<Matrix<double>> stored(in.getCurrentMatrix<double>(false));
    stored->getRow(0, col);  // stored row 0: first element of each original row
    EXPECT_EQ(std::vector<double>(col, col + 2), (std::vector<double>{0, 10}));
    in.close();
}

TEST_F(MatFileTest, NavigationByNameAndType) {
    const std::string file = path("nav.mat");
    std::vector<unsigned char> shorts = {1, 0, 2, 0, 3, 0};
    // A scan steps over data by element size times count, so each payload must have the right
    // length: three 2-byte values for type 30, one 4-byte value for type 10. A wrong length would
    // make the next header start in the wrong place.
    writeBytes(file, concat({record(0, 1, 1, "x", doubles({1})), record(30, 3, 1, "s", shorts),
                             record(10, 1, 1, "f", {0, 0, 128, 63}), record(0, 1, 1, "x", doubles({2})),
                             record(51, 1, 2, "t", {'h', 'i'})}));
    MATFile in(file);
    in.open(MATFile::OPEN_READ);
    std::vector<std::string> names;
    std::vector<int> types;
    for (bool more = in.goToFirstMatrix(); more; more = in.goToNextMatrix()) {
        names.push_back(in.getCurrentMatrixName());
        types.push_back(in.getCurrentMatrixType());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"x", "s", "f", "x", "t"}));
    // These are the library's own type codes, not the numbers in the file: file types 0, 30, 10, 0
    // and 51 come back as 0, 2, 1, 0 and 5.
    EXPECT_EQ(types, (std::vector<int>{0, 2, 1, 0, 5}));

    ASSERT_TRUE(in.goToMatrix("x"));  // the first of two wins
    std::unique_ptr<Matrix<double>> x(in.getCurrentMatrix<double>(false));
    EXPECT_EQ((*x)(0, 0), 1.0);
    ASSERT_TRUE(in.goToMatrix("t"));
    std::unique_ptr<CharMatrix> t(in.getCurrentMatrixAsChar(false));
    EXPECT_EQ(t->getRowAsString(0), "hi");
    // Reading leaves the file positioned at the same matrix.
    EXPECT_EQ(in.getCurrentMatrixName(), "t");
    // "t" is the last record, so moving on reports the end with false rather than an error.
    EXPECT_FALSE(in.goToNextMatrix());

    // A failed search also gives up the old position. The calls below must throw instead of
    // quietly working on "t", the matrix found before.
    EXPECT_FALSE(in.goToMatrix("missing"));
    expectMatError([&] { in.getCurrentMatrixName(); }, "File not positioned at a matrix");
    expectMatError([&] { in.goToNextMatrix(); }, "File not positioned at a matrix");
    expectMatError([&] { in.getCurrentMatrix<double>(false); }, "File not positioned at a matrix");
    in.close();

    // A file of zero bytes counts as a valid file without matrices. Both searches return false, in
    // contrast to a file that stops partway through a header, which is an error.
    writeBytes(path("empty.mat"), {});
    MATFile empty(path("empty.mat"));
    empty.open(MATFile::OPEN_READ);
    EXPECT_FALSE(empty.goToFirstMatrix());
    EXPECT_FALSE(empty.goToMatrix("x"));
    empty.close();
}

TEST_F(MatFileTest, TypeMismatchAndUnknownTypes) {
    const std::string file = path("types.mat");
    std::vector<unsigned char> intData;
    appendInt(intData, 5);
    writeBytes(file, concat({record(20, 1, 1, "i", intData), record(7, 1, 1, "u", {0}), record(0, 1, 1, "d", doubles({1}))}));
    MATFile in(file);
    in.open(MATFile::OPEN_READ);
    ASSERT_TRUE(in.goToFirstMatrix());
    // A mismatch does not lose the position: the second read fails with the same message, and
    // goToNextMatrix still advances from this record.
    expectMatError([&] { in.getCurrentMatrix<double>(false); }, "Matrix type missmatch");
    expectMatError([&] { in.getCurrentMatrixAsChar(false); }, "Matrix type missmatch");
    // Moving onto the record of unknown type 7 succeeds because its header can be read. Asking for
    // its type or stepping past it fails, since both need the type to be known, the latter for the
    // element size.
    ASSERT_TRUE(in.goToNextMatrix());
    expectMatError([&] { in.getCurrentMatrixType(); }, "Unsupported matrix type");
    expectMatError([&] { in.goToNextMatrix(); }, "Unsupported matrix type");
    expectMatError([&] { MATFile::sizeOfType(7); }, "Unsupported matrix type");
    // The same error covers the compile-time direction, where a C++ type has no counterpart in the
    // format.
    expectMatError([&] { MATFile::getMatchingMATType<long double>(); }, "Unsupported matrix type");
    in.close();
}

struct BadFileCase {
    const char* label;
    std::vector<unsigned char> bytes;
    // Which operation meets the fault: 0 goToFirstMatrix, 1 getCurrentMatrix<double>.
    int operation;
    const char* message;
};

TEST_F(MatFileTest, CraftedBadFilesGiveTheLibraryErrors) {
    // Operation 0 marks faults found while reading the header and name. The two data faults
    // surface later, when the data is read: the huge one asks for about 2^62 elements, so 2^65
    // bytes, which overflows 64 bits; the short one needs 32 bytes and has 16.
    const std::vector<BadFileCase> cases = {
        {"ends inside the header", {0, 0, 0, 0, 1, 0, 0, 0, 1, 0}, 0, "Corrupt matrix header"},
        {"negative column count", record(0, 1, -1, "m", {}), 0, "Invalid matrix header"},
        {"negative row count", record(0, -1, 1, "m", {}), 0, "Invalid matrix header"},
        {"zero name length", record(0, 1, 1, "", {}, 0, 0), 0, "Invalid matrix header"},
        {"complex data", record(0, 1, 1, "m", doubles({1}), 1), 0, "Unsupported matrix type"},
        {"huge name length", record(0, 1, 1, "m", {}, 0, 2000000000), 0, "Corrupt matrix header"},
        {"name cut short", record(0, 1, 1, "m", {}, 0, 10), 0, "Corrupt matrix header"},
        {"huge data size", record(0, 2147483647, 2147483647, "m", doubles({1})), 1, "Unable to read matrix data"},
        {"data cut short", record(0, 2, 2, "m", doubles({1, 2})), 1, "Unable to read matrix data"},
    };
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = path("bad.mat");
        writeBytes(file, c.bytes);
        MATFile in(file);
        in.open(MATFile::OPEN_READ);
        if (c.operation == 0) {
            expectMatError([&] { in.goToFirstMatrix(); }, c.message);
            // A header that was rejected must not leave the file positioned at it, or later calls
            // would use its bad sizes.
            expectMatError([&] { in.getCurrentMatrixName(); }, "File not positioned at a matrix");
        } else {
            // The header and name are well formed here, so navigation succeeds and the fault shows
            // up only when the data is requested.
            ASSERT_TRUE(in.goToFirstMatrix());
            expectMatError([&] { in.getCurrentMatrix<double>(true); }, c.message);
            // A record whose data runs past the end ends the scan.
            EXPECT_FALSE(in.goToNextMatrix());
        }
        in.close();
    }
}

TEST_F(MatFileTest, OpenAndCloseFailures) {
    // The parent directory does not exist, so creating the file fails just as reading it does.
    MATFile missing(path("missing/x.mat"));
    expectMatError([&] { missing.open(MATFile::OPEN_READ); }, "Could not open file: " + path("missing/x.mat"));
    expectMatError([&] { missing.open(MATFile::OPEN_CREATE); }, "Could not open file: " + path("missing/x.mat"));
    missing.close();  // never opened: nothing happens
    missing.close();
    // The failed opens left no file behind, so navigation fails with its own message instead of
    // returning false as it would for an empty file.
    expectMatError([&] { missing.goToFirstMatrix(); }, "Could go to first matrix");

    // A full device takes the bytes into the buffer and refuses them at the flush.
    const double value = 1.0;
    // The lambdas hold value by reference, so it must outlive the loop. The expected messages
    // differ because a whole matrix reports the refused write as data, while starting a sequential
    // write puts out only a header.
    const std::vector<std::pair<std::function<void(MATFile&)>, const char*>> writes = {
        {[&](MATFile& f) { f.writeMatrixToFile<double>("v", 1, 1, &value); }, "Unable to write matrix data"},
        {[&](MATFile& f) { f.beginSeqentialMatrixWrite<double>("s", 1); }, "Failed to write matrix header"},
    };
    for (const auto& write : writes) {
        MATFile full("/dev/full");
        full.open(MATFile::OPEN_CREATE);
        expectMatError([&] { write.first(full); }, write.second);
        // Either outcome of close is accepted, with or without an exception. What is fixed is the
        // message if it throws, and that the file counts as closed afterwards.
        try {
            full.close();  // the refused bytes may or may not be retried here
        } catch (const MATFileError& e) {
            EXPECT_EQ(std::string(e.what()), "Could not close file: /dev/full");
        }
        EXPECT_FALSE(full.isOpen());
    }
}

TEST_F(MatFileTest, InPlaceWriteNeedsAnIdenticalHeader) {
    const std::string file = path("inplace.mat");
    const double first[] = {1, 2, 3, 4};
    const double after[] = {9};
    {
        MATFile out(file);
        out.open(MATFile::OPEN_CREATE);
        out.writeMatrixToFile<double>("a", 2, 2, first);
        out.writeMatrixToFile<double>("b", 1, 1, after);
        out.close();
    }
    const auto original = readBytes(file);
    MATFile up(file);
    up.open(MATFile::OPEN_UPDATE);
    const double replacement[] = {5, 6, 7, 8};
    struct Attempt {
        const char* name;
        int32_t mrows, ncols;
    };
    // The first attempt has the same four elements as the stored 2 by 2 matrix, so comparing byte
    // sizes would let it through; the shape itself must match. The second changes the size and the
    // third the name length.
    for (const Attempt& a : {Attempt{"a", 4, 1}, Attempt{"a", 2, 1}, Attempt{"aa", 2, 2}}) {
        ASSERT_TRUE(up.goToMatrix("a"));
        expectMatError([&] { up.writeMatrixToFile<double>(a.name, a.mrows, a.ncols, replacement); }, "Header missmatch");
    }
    ASSERT_TRUE(up.goToMatrix("a"));
    // The cast just satisfies the signature. Shape and name match, so the element type is the one
    // difference that can cause the refusal.
    expectMatError([&] { up.writeMatrixToFile<int>("a", 2, 2, reinterpret_cast<const int*>(replacement)); },
                   "Header missmatch");
    up.close();
    // Refused writes must leave the file untouched, byte for byte. Closing first makes sure that
    // anything still buffered would be seen.
    EXPECT_EQ(readBytes(file), original);

    up.open(MATFile::OPEN_UPDATE);
    ASSERT_TRUE(up.goToMatrix("a"));
    up.writeMatrixToFile<double>("a", 2, 2, replacement);
    // A successful write in place ends the positioning, so a caller has to navigate again before
    // the next access.
    expectMatError([&] { up.getCurrentMatrixName(); }, "File not positioned at a matrix");
    up.close();
    EXPECT_EQ(readBytes(file), concat({record(0, 2, 2, "a", doubles({5, 6, 7, 8})), record(0, 1, 1, "b", doubles({9}))}));
}

// The columns of a matrix, header and data, as another reader sees them
// while the writer is busy.
int32_t columnsOnDisk(const std::string& file, const std::string& name) {
    // A second, independent MATFile sees what has reached the file, not what the writer still
    // holds in memory.
    MATFile reader(file);
    reader.open(MATFile::OPEN_READ);
    int32_t ncols = -1;
    if (reader.goToMatrix(name)) {
        // Fetching the data, and not just the header, proves that the counted columns are really
        // there: a count ahead of the data would throw. The result is -1 for a missing matrix,
        // distinct from 0 for one with no columns yet.
        std::unique_ptr<Matrix<double>> m(reader.getCurrentMatrix<double>(false));
        ncols = m->cols();
    }
    reader.close();
    return ncols;
}

TEST_F(MatFileTest, SequentialColumnsAreValidOnDiskAfterEachColumn) {
    const std::string file = path("seq.mat");
    MATFile out(file);
    out.open(MATFile::OPEN_CREATE);
    const double head[] = {42};
    out.writeMatrixToFile<double>("head", 1, 1, head);
    out.beginSeqentialMatrixWrite<double>("data", 3);
    // Starting the write already puts a readable header with zero columns on disk.
    EXPECT_EQ(columnsOnDisk(file, "data"), 0);
    const double col1[] = {1, 2, 3};
    // The column arrives in two parts: rows 0 and 1, then row 2. The count goes from 0 to 1 once
    // the third row is in. No batch size is set here, so the column is visible to another reader
    // as soon as it is complete.
    out.writePartialColumn<double>(col1, 0, 2);
    out.writePartialColumn<double>(col1 + 2, 2, 1);
    EXPECT_EQ(columnsOnDisk(file, "data"), 1);
    out.writePartialColumn<double>(col1, 0, 0);  // nothing
    // Reads and in-place writes between columns leave the next column in its place.
    ASSERT_TRUE(out.goToMatrix("head"));
    std::unique_ptr<Matrix<double>> read(out.getCurrentMatrix<double>(false));
    EXPECT_EQ((*read)(0, 0), 42.0);
    const double newHead[] = {43};
    out.writeMatrixToFile<double>("head", 1, 1, newHead);
    const double col2[] = {4, 5, 6};
    out.writePartialColumn<double>(col2, 0, 3);
    EXPECT_EQ(columnsOnDisk(file, "data"), 2);
    // Start row 2 plus 2 values would reach row 4 of a 3-row matrix. The refusal leaves the write
    // usable and adds nothing, as the final comparison shows.
    expectMatError([&] { out.writePartialColumn<double>(col2, 2, 2); }, "Partial column exceeds the number of rows");
    expectMatError([&] { out.beginSeqentialMatrixWrite<double>("other", 3); },
                   "File already initialized for sequatial write");
    out.endSequentialMatrixWrite<double>();
    expectMatError([&] { out.endSequentialMatrixWrite<double>(); }, "File not initialized for sequatial write");
    // After the end the writer is out of sequential mode, so further columns are refused, with
    // wording that differs from that of a second end call.
    expectMatError([&] { out.writePartialColumn<double>(col2, 0, 3); }, "Not initialized for sequential write");
    out.close();
    EXPECT_EQ(readBytes(file),
              concat({record(0, 1, 1, "head", doubles({43})), record(0, 3, 2, "data", doubles({1, 2, 3, 4, 5, 6}))}));
}

TEST_F(MatFileTest, ContinuingAColumnWiseMatrix) {
    const std::string file = path("cont.mat");
    const double col[] = {1, 2};
    {
        MATFile out(file);
        out.open(MATFile::OPEN_CREATE);
        const int letters = 0x64636261;  // "abcd" in little-endian bytes
        out.writeMatrixToFile<int>("n", 1, 1, &letters);
        out.beginSeqentialMatrixWrite<double>("data", 2);
        out.writePartialColumn<double>(col, 0, 2);
        out.close();  // the header on disk is already valid
    }
    {
        MATFile up(file);
        up.open(MATFile::OPEN_UPDATE);
        // Each refused call breaks one condition: the name is absent, then the row count differs,
        // then the type differs while the single row of "n" matches. None of them may start the
        // sequential mode, because the valid call that follows would then be rejected.
        expectMatError([&] { up.continueSequentialMatrixWrite<double>("nothing", 2); }, "Matrix nothing does not exist");
        expectMatError([&] { up.continueSequentialMatrixWrite<double>("data", 3); },
                       "Inconsistent number of rows in data matrix");
        expectMatError([&] { up.continueSequentialMatrixWrite<double>("n", 1); }, "Inconsistent data type for n matrix");
        up.continueSequentialMatrixWrite<double>("data", 2);
        expectMatError([&] { up.continueSequentialMatrixWrite<double>("data", 2); },
                       "File already initialized for sequatial write");
        const double more[] = {3, 4};
        up.writePartialColumn<double>(more, 0, 2);
        up.endSequentialMatrixWrite<double>();
        up.close();
    }
    std::vector<unsigned char> n = {'a', 'b', 'c', 'd'};
    const auto complete = concat({record(20, 1, 1, "n", n), record(0, 2, 2, "data", doubles({1, 2, 3, 4}))});
    EXPECT_EQ(readBytes(file), complete);

    // The bytes of a column that was never completed are dropped.
    writeBytes(file, concat({complete, doubles({99})}));
    {
        MATFile up(file);
        up.open(MATFile::OPEN_UPDATE);
        up.continueSequentialMatrixWrite<double>("data", 2);
        up.endSequentialMatrixWrite<double>();
        up.close();
    }
    EXPECT_EQ(readBytes(file), complete);

    // A complete record behind it would be overwritten: refused, nothing written.
    const auto withTail = concat({complete, record(0, 1, 1, "tail", doubles({5}))});
    writeBytes(file, withTail);
    {
        MATFile up(file);
        up.open(MATFile::OPEN_UPDATE);
        expectMatError([&] { up.continueSequentialMatrixWrite<double>("data", 2); },
                       "Matrix data is not the last matrix of the file");
        // The refusal must leave no half-started sequential write behind, so there is nothing to
        // end.
        expectMatError([&] { up.endSequentialMatrixWrite<double>(); }, "File not initialized for sequatial write");
        up.close();
    }
    EXPECT_EQ(readBytes(file), withTail);
}

// Every record of a file as another reader sees it while the writer is
// busy: names and column counts in order; a record that is not complete
// throws.
std::vector<std::pair<std::string, int32_t>> recordsOnDisk(const std::string& file) {
    MATFile reader(file);
    reader.open(MATFile::OPEN_READ);
    std::vector<std::pair<std::string, int32_t>> records;
    for (bool found = reader.goToFirstMatrix(); found; found = reader.goToNextMatrix()) {
        // The temporary pointer frees the matrix at once; the read is done for its check that all
        // data is present. Records of other types are judged by their headers alone.
        if (reader.getCurrentMatrixType() == 0) std::unique_ptr<Matrix<double>>(reader.getCurrentMatrix<double>(false));
        records.emplace_back(reader.getCurrentMatrixName(), reader.getCurrentMatrixNCols());
    }
    reader.close();
    return records;
}

// Each value encodes its place, so a shifted or swapped one can be recognised: column 2, row 3 is
// 2003. This stays unique while there are at most 1000 rows.
std::vector<double> column(int32_t index, int32_t rows) {
    std::vector<double> values;
    for (int32_t r = 0; r < rows; ++r) values.push_back(1000.0 * index + r);
    return values;
}

// The range is half open: from is included and to is not, so (0, written, rows) gives exactly the
// columns written so far.
std::vector<unsigned char> columnBytes(int32_t from, int32_t to, int32_t rows) {
    std::vector<unsigned char> bytes;
    for (int32_t c = from; c < to; ++c)
        for (double v : column(c, rows)) appendValue(bytes, v);
    return bytes;
}

// Batches of every size (stored through the mapping, one positioned write,
// a column shorter than the reserve's header) keep the file a sequence of
// complete records; the reserve behind the counted columns is gone at the end.
TEST_F(MatFileTest, BatchedColumnsKeepEveryRecordCompleteAndLeaveNoReserve) {
    struct Case {
        int32_t rows;
        std::vector<int32_t> batches;  // columns per flush
    };
    // Columns take 40, 16 and 320 bytes. The 16-byte ones are shorter than a 20-byte header, and
    // the batches range from one column to 200, or 8000 bytes.
    for (const Case& c : {Case{5, {2, 1, 200, 3}}, Case{2, {1, 1, 4}}, Case{40, {30, 1}}}) {
        SCOPED_TRACE(c.rows);
        const std::string file = path("batched.mat");
        MATFile out(file);
        out.open(MATFile::OPEN_CREATE);
        const double head[] = {7};
        out.writeMatrixToFile<double>("head", 1, 1, head);
        // With the largest possible threshold, completed columns wait in memory until
        // flushSequentialColumns is called, so the test decides where batches end.
        out.setSequentialBatchBytes(SIZE_MAX);
        out.beginSeqentialMatrixWrite<double>("data", c.rows);
        int32_t written = 0;
        for (int32_t batch : c.batches) {
            for (int32_t k = 0; k < batch; ++k, ++written) {
                const std::vector<double> values = column(written, c.rows);
                out.writePartialColumn<double>(values.data(), 0, c.rows);
            }
            const auto waiting = recordsOnDisk(file);
            ASSERT_GE(waiting.size(), 2u);
            // written already includes the waiting batch. In the first case, before the second
            // flush, it is 3 while the file must still report 3 - 1 = 2 columns.
            EXPECT_EQ(waiting[1].second, written - batch);  // not yet counted
            out.flushSequentialColumns();
            const auto records = recordsOnDisk(file);
            // The file now reads as head, data and the reserve. The reserve has to parse as a
            // record of its own, or a reader scanning during the write would meet garbage behind
            // the counted columns.
            ASSERT_EQ(records.size(), 3u);
            EXPECT_EQ(records[1], std::make_pair(std::string("data"), written));
            EXPECT_EQ(records[2].first, "reservation");
        }
        out.endSequentialMatrixWrite<double>();
        out.close();
        // An exact comparison also catches leftovers: any byte of the reserve still in the file
        // would make it longer than expected.
        EXPECT_EQ(readBytes(file), concat({record(0, 1, 1, "head", doubles({7})),
                                           record(0, c.rows, written, "data", columnBytes(0, written, c.rows))}));
    }
}

// A short run's reserve is a hole; a run of many batches gets its blocks
// allocated, and every record stays complete across the switch.
TEST_F(MatFileTest, TheReserveIsAllocatedOnlyForARunOfManyBatches) {
    const std::string file = path("many.mat");
    const int32_t rows = 4;
    MATFile out(file);
    out.open(MATFile::OPEN_CREATE);
    out.setSequentialBatchBytes(SIZE_MAX);
    out.beginSeqentialMatrixWrite<double>("data", rows);
    // st_blocks counts 512-byte units that really occupy storage, whereas st_size is the logical
    // length. A hole adds to the second and not to the first, so comparing the two tells a hole
    // from allocated blocks.
    const auto allocatedBytes = [&] {
        struct stat info {};
        EXPECT_EQ(stat(file.c_str(), &info), 0);
        return static_cast<int64_t>(info.st_blocks) * 512;
    };
    const auto fileBytes = [&] {
        struct stat info {};
        EXPECT_EQ(stat(file.c_str(), &info), 0);
        return static_cast<int64_t>(info.st_size);
    };
    int32_t written = 0;
    for (int32_t batch = 0; batch < 300; ++batch, ++written) {
        out.writePartialColumn<double>(column(written, rows).data(), 0, rows);
        out.flushSequentialColumns();
        const auto records = recordsOnDisk(file);
        ASSERT_EQ(records.size(), 2u) << "after batch " << batch;
        ASSERT_EQ(records[0], std::make_pair(std::string("data"), written + 1));
        ASSERT_EQ(records[1].first, "reservation");
        // By now 11 columns of 32 bytes are stored, 352 bytes, and the rest of the file is
        // reserve. Storage below half the length shows that this reserve is still a hole.
        if (batch == 10) {
            EXPECT_LT(allocatedBytes(), fileBytes() / 2) << "a short run allocates ahead";
        }
    }
    // This has to be measured before the write ends, because ending it removes the reserve.
    EXPECT_GE(allocatedBytes(), fileBytes()) << "a long run's reserve is allocated";
    out.endSequentialMatrixWrite<double>();
    out.close();
    EXPECT_EQ(readBytes(file), record(0, rows, written, "data", columnBytes(0, written, rows)));
}

// Creating a file replaces whatever was there, longer or shorter.
TEST_F(MatFileTest, CreatingReplacesAnExistingFile) {
    const std::string file = path("old.mat");
    const double value = 5.0;
    // The old sizes lie on both sides of the new record, which is 20 + 2 + 8 = 30 bytes. After the
    // 100000-byte file, any 0xAB left behind the record would fail the comparison.
    for (size_t oldSize : {size_t{0}, size_t{1}, size_t{3}, size_t{100000}}) {
        SCOPED_TRACE(oldSize);
        writeBytes(file, std::vector<unsigned char>(oldSize, 0xAB));
        MATFile out(file);
        out.open(MATFile::OPEN_CREATE);
        out.writeMatrixToFile<double>("v", 1, 1, &value);
        out.close();
        EXPECT_EQ(readBytes(file), record(0, 1, 1, "v", doubles({5})));
    }
    // A device is not a regular file with a length to cut, yet creating, writing and closing must
    // all go through without an exception.
    MATFile sink("/dev/null");
    sink.open(MATFile::OPEN_CREATE);
    sink.writeMatrixToFile<double>("v", 1, 1, &value);
    sink.close();
}

// A writer killed between batches leaves its reserve; continuing the file
// drops it, and closing without ending the write removes it too.
TEST_F(MatFileTest, ContinuationDropsTheReserveOfAKilledWriter) {
    const std::string file = path("killed.mat");
    const pid_t child = fork();
    if (child == 0) {
        MATFile out(file);
        out.open(MATFile::OPEN_CREATE);
        out.setSequentialBatchBytes(SIZE_MAX);
        out.beginSeqentialMatrixWrite<double>("data", 3);
        for (int32_t c = 0; c < 4; ++c) out.writePartialColumn<double>(column(c, 3).data(), 0, 3);
        out.flushSequentialColumns();
        out.writePartialColumn<double>(column(4, 3).data(), 0, 3);  // waits: lost with the process
        // SIGKILL cannot be caught, so no destructor or buffer flush runs and the file stays as
        // the last batch left it. The _exit behind it keeps the child from running on into the
        // parent's checks.
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // This tells death by signal from a normal exit, so a child that got as far as _exit(3) would
    // fail here.
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto left = recordsOnDisk(file);
    ASSERT_EQ(left.size(), 2u);
    // Four columns were flushed and the fifth was still waiting, so four are counted.
    EXPECT_EQ(left[0], std::make_pair(std::string("data"), 4));
    EXPECT_EQ(left[1].first, "reservation");

    MATFile up(file);
    up.open(MATFile::OPEN_UPDATE);
    up.continueSequentialMatrixWrite<double>("data", 3);
    up.setSequentialBatchBytes(SIZE_MAX);
    // The fifth column is written again and must land right behind the four counted ones, where
    // the reserve began.
    up.writePartialColumn<double>(column(4, 3).data(), 0, 3);
    up.flushSequentialColumns();
    // There is no endSequentialMatrixWrite before this on purpose: close alone has to remove the
    // new reserve, and the exact comparison below checks it.
    up.close();
    EXPECT_EQ(readBytes(file), record(0, 3, 5, "data", columnBytes(0, 5, 3)));
}

TEST(CharMatrixTest, RowsAndColumnsAsText) {
    // Stored by rows. Reading a row or column as text leaves out the NUL padding, so column 3,
    // which holds 'd' and NUL, reads as "d".
    CharMatrix m("c", 2, 4, true);
    m.setRow(0, "abcdef");  // cut to 4
    m.setRow(1, "xy");      // NUL padded
    EXPECT_EQ(m.getRowAsString(0), "abcd");
    EXPECT_EQ(m.getRowAsString(1), "xy");
    EXPECT_EQ(m(1, 2), '\0');
    EXPECT_EQ(m(1, 3), '\0');
    EXPECT_EQ(m.getColAsString(0), "ax");
    EXPECT_EQ(m.getColAsString(3), "d");

    CharMatrix columnMajor("c", 3, 2, false);
    columnMajor.setRow(0, "pq");
    columnMajor.setRow(1, "rs");
    columnMajor.setRow(2, "t");
    // Stored by columns, the rows "pq", "rs" and "t" become p, r, t and then q, s, NUL. Both
    // strings get an explicit length of 6, since otherwise the NUL would end them one character
    // early.
    EXPECT_EQ(std::string(columnMajor.data(), 6), std::string("prtqs\0", 6));
    EXPECT_EQ(columnMajor.getColAsString(1), "qs");
}

TEST(MatrixHeaderTest, EqualityComparesAllFiveFields) {
    const matfile::MATV4MatrixHeader base{0, 2, 3, 0, 5};
    EXPECT_TRUE(base == base);
    for (int field = 0; field < 5; ++field) {
        matfile::MATV4MatrixHeader other = base;
        // Treating the header as an array relies on it being five int32_t fields in a row without
        // padding. Raising one field at a time shows that none is left out of the comparison, and
        // both operators are checked so that they cannot disagree.
        reinterpret_cast<int32_t*>(&other)[field] += 1;
        EXPECT_TRUE(base != other) << field;
        EXPECT_FALSE(base == other) << field;
    }
}

}  // namespace
