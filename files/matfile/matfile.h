// MAT version 4 files: a sequence of matrix records (20-byte header, name,
// column-major data) with no file header. Positioning by name, typed reads
// as stored or transposed, whole-matrix writes (appended or in place) and
// column-by-column writing of one double matrix whose header on disk counts
// only columns whose bytes are in the file; complete columns may wait in a
// batch and reach the file with one write. Every failure is a MATFileError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "files/matfile/mapped_file_range.h"
#include "runtime/common_base_exceptions.h"
#include "runtime/sim_assert.h"

namespace matfile {

// The first 20 bytes of a record as they lie on disk (little-endian).
struct MATV4MatrixHeader {
    int32_t type;
    int32_t mrows;
    int32_t ncols;
    int32_t imagf;
    int32_t namlen;
};

bool operator==(const MATV4MatrixHeader& a, const MATV4MatrixHeader& b);
bool operator!=(const MATV4MatrixHeader& a, const MATV4MatrixHeader& b);

class MATFileError : public Exception {
public:
    explicit MATFileError(std::string message, std::string reason = std::string())
        : message(std::move(message)), systemReason(std::move(reason)) {}
    ~MATFileError() override = default;
    const char* what() const noexcept override { return message.c_str(); }
    // The system's reason for a failed write; empty for other failures.
    const std::string& reason() const { return systemReason; }

private:
    std::string message;
    std::string systemReason;
};

template <typename T>
class Matrix;
class CharMatrix;

class MATFile {
public:
    enum OpenMode { OPEN_READ = 0, OPEN_CREATE = 1, OPEN_UPDATE = 2 };

    explicit MATFile(const std::string& fileName);
    // Writes waiting columns and closes a stream that is still open (errors
    // are dropped here: owners that care call close first).
    ~MATFile();
    MATFile(const MATFile&) = delete;
    MATFile& operator=(const MATFile&) = delete;

    void open(OpenMode mode);
    // Writes waiting columns first.
    void close();
    bool isOpen() const { return stream != nullptr; }
    const std::string& getFileName() const { return fileName; }

    bool goToFirstMatrix();
    bool goToNextMatrix();
    // Scans from the start of the file; the first matrix of that name wins.
    bool goToMatrix(const std::string& name);

    std::string getCurrentMatrixName() const;
    int32_t getCurrentMatrixNRows() const;
    int32_t getCurrentMatrixNCols() const;
    // 0 double, 1 single, 2 int16, 3 int32, 5 text.
    int getCurrentMatrixType() const;

    // A new matrix owned by the caller: as stored (column-major, mrows x
    // ncols) or transposed (row-major, ncols x mrows) over the same buffer.
    template <typename T>
    Matrix<T>* getCurrentMatrix(bool transpose);
    CharMatrix* getCurrentMatrixAsChar(bool transpose);

    // Appends when not positioned; over the current matrix in place when
    // positioned (the headers must be equal). Ends not positioned.
    template <typename T>
    void writeMatrixToFile(const std::string& name, int32_t mrows, int32_t ncols, const T* data);

    template <typename T>
    static int32_t getMatchingMATType();
    static int sizeOfType(int32_t typeCode);

    // Column-wise writing of one double matrix at the end of the file;
    // reads and in-place writes may come between the pieces.
    template <typename T>
    void beginSeqentialMatrixWrite(const std::string& name, int32_t mrows);
    template <typename T>
    void writePartialColumn(const T* data, int32_t offset, int32_t count);
    template <typename T>
    void continueSequentialMatrixWrite(const std::string& name, int32_t mrows);
    template <typename T>
    void endSequentialMatrixWrite();

    // Complete columns wait in memory until they fill this many bytes; 0
    // (the default) writes each column as soon as it is complete.
    void setSequentialBatchBytes(size_t bytes) { sequentialBatchBytes = bytes; }
    // Writes the complete columns that wait with one system call, then
    // counts them in the header. A failed write counts the columns that did
    // reach the file, cuts off the rest and drops what waits; its
    // MATFileError carries the system's reason. A file that another process
    // has shortened, grown or overwritten since the column-wise write began
    // is not written again: the object lets go of it (closed, not open any
    // more) and the write fails, its reason saying so.
    void flushSequentialColumns();

    // Closes the file and removes it, when it is still the regular file that
    // was opened: for a new file whose writing failed before it held anything
    // worth keeping. Errors are dropped.
    void closeAndRemove();

    // For tests: called with the step's name after each change that a batch
    // write makes to the file (a store or a system call), so that a test can
    // end the process there and read what is on disk. Null, the default,
    // calls nothing.
    static void setBatchWriteStepHook(void (*hook)(const char* step));

private:
    struct SequentialWriteState {
        int32_t type = 0;
        int32_t mrows = 0;
        int32_t ncols = 0;
        int64_t headerPosition = 0;
        // The end of the counted columns: where the batch goes.
        int64_t dataEnd = 0;
        // The header as this writer left it on disk, and mapped into
        // memory: updating its column count is a store, not a system call
        // (null: positioned writes).
        MATV4MatrixHeader header{};
        std::shared_ptr<MappedFileRange> mappedHeader;
        // A regular file, whose size the writer knows after each change.
        bool regularFile = false;
        // Bytes not yet in the file: completeBytes of whole columns
        // (batchColumns of them), then the pieces of a column in progress.
        std::vector<char> batch;
        size_t completeBytes = 0;
        int32_t batchColumns = 0;
        // The reserve: a record of zeros from dataEnd to reserveEnd (0: none)
        // into which batches are written; a window of the file from its
        // header on is mapped into memory. reserveRefused: the file takes no
        // reserve, columns are appended.
        int64_t reserveEnd = 0;
        bool reserveRefused = false;
        // Every block of the reserve is allocated: batches may be stored.
        bool reserveAllocated = false;
        // The file system cannot allocate ahead: the reserve keeps its holes.
        bool allocationUnsupported = false;
        // Batches written into the reserve so far.
        int64_t batchesWritten = 0;
        std::shared_ptr<MappedFileRange> window;
        int64_t windowStart = 0;
        size_t windowLength = 0;
        int64_t fileSizeLimit = 0;
    };

    void startSequentialState(const MATV4MatrixHeader& header, int64_t headerPosition, int64_t dataEnd);
    bool reserveFor(size_t batchBytes);
    bool allocateReserve(int64_t from, int64_t to);
    bool storesBatch(size_t batchBytes) const;
    bool mapWindow(size_t span);
    void storeReserveLength();
    void refuseReserve();
    void writeBatchIntoReserve();
    void countBatchAndStoreFirstBytes(size_t at, size_t first);
    void appendBatch();
    void removeReserve();
    [[noreturn]] void failSequentialWrite(int error);
    bool fileChangedFromOutside(bool withSize = true);
    [[noreturn]] void letGoOfChangedFile();
    // Closes the stream and forgets the column-wise write and the current
    // matrix; fclose's result.
    int releaseStream();
    template <typename Accesses>
    void guardAccesses(Accesses&& accesses);
    void removeReserveOfUnchangedFile();
    bool readHeader();
    void writeHeader(MATV4MatrixHeader& header, const std::string& name);
    void writeColumnCount(int32_t count);
    void mapHeader();
    void invalidateCurrentMatrix();
    void requireCurrentMatrix() const;
    // Bytes between the stream position and the end of the file.
    uint64_t bytesToEndOfFile();
    void readCurrentData(void* buffer, uint64_t elements, int elementSize);

    std::string fileName;
    std::FILE* stream = nullptr;
    std::optional<MATV4MatrixHeader> currentHeader;
    int64_t currentHeaderPosition = 0;
    std::string currentMatrixName;
    std::optional<SequentialWriteState> sequentialWrite;
    size_t sequentialBatchBytes = 0;
};

// An in-memory matrix; element (r, c) lies at data[r * cols + c] when
// row-major and at data[r + c * rows] otherwise.
template <typename T>
class Matrix {
public:
    // Adopts data (from new[]) when given, else allocates rows x cols
    // uninitialised elements.
    Matrix(const std::string& name, int32_t rows, int32_t cols, bool rowMajor, T* data = nullptr)
        : m_data(data), m_rows(rows), m_cols(cols), m_rowMajor(rowMajor), m_name(name) {
        SIM_ASSERT(rows >= 0 && cols >= 0);
        if (m_data == nullptr) m_data = new T[static_cast<size_t>(rows) * static_cast<size_t>(cols)];
    }
    virtual ~Matrix() { delete[] m_data; }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    T& operator()(int32_t r, int32_t c) { return m_data[index(r, c)]; }
    const T& operator()(int32_t r, int32_t c) const { return m_data[index(r, c)]; }
    int32_t rows() const { return m_rows; }
    int32_t cols() const { return m_cols; }
    bool isRowMajor() const { return m_rowMajor; }
    const std::string& name() const { return m_name; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }

    void getRow(int32_t row, T* destination) const {
        if (m_rowMajor)
            getSequentialData(static_cast<size_t>(row) * m_cols, m_cols, destination);
        else
            getScatteredData(row, m_rows, m_cols, destination);
    }
    void getCol(int32_t col, T* destination) const {
        if (m_rowMajor)
            getScatteredData(col, m_cols, m_rows, destination);
        else
            getSequentialData(static_cast<size_t>(col) * m_rows, m_rows, destination);
    }

    // A row-major matrix lands on disk as its transpose.
    void writeToFile(MATFile& file) const {
        if (m_rowMajor)
            file.writeMatrixToFile<T>(m_name, m_cols, m_rows, m_data);
        else
            file.writeMatrixToFile<T>(m_name, m_rows, m_cols, m_data);
    }

protected:
    size_t index(int32_t r, int32_t c) const {
        return m_rowMajor ? static_cast<size_t>(r) * m_cols + c : static_cast<size_t>(c) * m_rows + r;
    }
    void getSequentialData(size_t start, size_t count, T* destination) const {
        if (count > 0) std::memcpy(destination, m_data + start, count * sizeof(T));
    }
    void getScatteredData(size_t start, size_t stride, size_t count, T* destination) const {
        for (size_t i = 0; i < count; ++i) destination[i] = m_data[start + i * stride];
    }

    T* m_data;
    int32_t m_rows;
    int32_t m_cols;
    bool m_rowMajor;
    std::string m_name;
};

template <typename T>
int32_t MATFile::getMatchingMATType() {
    if constexpr (std::is_same_v<T, char>) return 51;
    if constexpr (std::is_same_v<T, int>) return 20;
    if constexpr (std::is_same_v<T, double>) return 0;
    if constexpr (std::is_same_v<T, float>) return 10;
    throw MATFileError("Unsupported matrix type");
}

// A text matrix: rows and columns read and set as NUL-padded strings.
class CharMatrix : public Matrix<char> {
public:
    CharMatrix(const std::string& name, int32_t rows, int32_t cols, bool rowMajor, char* data = nullptr)
        : Matrix<char>(name, rows, cols, rowMajor, data) {}
    ~CharMatrix() override = default;

    // The row's (column's) characters up to the first NUL.
    std::string getRowAsString(int32_t row) const;
    std::string getColAsString(int32_t col) const;
    // The text cut to cols characters, the rest of the row NUL.
    void setRow(int32_t row, const std::string& text);
};

}  // namespace matfile
