// MAT version 4 reader and writer over a buffered stream with 64-bit file
// positions. Sizes read from a file are checked against the file before
// anything is allocated, so a bad file gives its message, never a crash.
// Column-wise writes bypass the stream. Behind the counted columns lies a
// reserve, a record of zeros: a batch goes into it with one positioned write
// that leaves the reserve's header in place and puts a new one behind the
// batch; then the count grows, and last the batch's first bytes replace the
// old header, two stores into mapped pages. A reader that comes at any
// moment, or finds the file of a process that died at any instruction,
// finds a sequence of complete records (the counted columns end at a valid
// header; until the last store, the first bytes of the batch's first column
// are still the old header's). The reserve starts as a hole in the file;
// once a run has written many batches its blocks are allocated ahead, and
// small batches are then stored through the mapping without a system call.
// Files that cannot take a reserve get the batch appended, then counted:
// there a reader that scans past the counted columns meets the uncounted
// bytes until the count is stored (no order of a write at the end of a file
// and a count avoids that), so regular files keep a reserve wherever they can.
// Another process may shorten or overwrite the file while it is written:
// each batch first checks that the file is as the writer left it (its size,
// and the header of the matrix through the mapping), and an access to a
// mapped page that is no longer in the file is caught (SIGBUS); either way
// the writer lets go of the file without another write and the write fails.
#define _FILE_OFFSET_BITS 64

#include "files/matfile/matfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace matfile {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "MAT records are written in host byte order");
static_assert(sizeof(off_t) == 8, "64-bit file positions");
static_assert(sizeof(int) == 4 && sizeof(float) == 4 && sizeof(double) == 8, "MAT element sizes");
static_assert(sizeof(MATV4MatrixHeader) == 20, "MAT header layout");

namespace {

constexpr int32_t TYPE_DOUBLE = 0;
constexpr int32_t TYPE_SINGLE = 10;
constexpr int32_t TYPE_INT32 = 20;
constexpr int32_t TYPE_INT16 = 30;
constexpr int32_t TYPE_TEXT = 51;

constexpr size_t HEADER_BYTES = sizeof(MATV4MatrixHeader);
// ncols: the field of a header that a column-wise write, and the growth of
// the reserve, patch.
constexpr size_t COLUMN_COUNT_OFFSET = offsetof(MATV4MatrixHeader, ncols);

// The reserve: a 1 x n double matrix; with its name the header is 32 bytes,
// so the data behind it stays in whole doubles.
constexpr char RESERVE_NAME[] = "reservation";
constexpr int64_t RESERVE_HEADER_BYTES = static_cast<int64_t>(HEADER_BYTES + sizeof(RESERVE_NAME));
static_assert(RESERVE_HEADER_BYTES % 8 == 0, "reserve data in whole doubles");
// The reserve grows in whole doubles and whole 20-byte headers (a reader
// that meets the grown end before the reserve counts it sees records of zero
// size), from a first step to steps of about 4 MiB.
constexpr int64_t RESERVE_GRAIN = 40;
constexpr int64_t RESERVE_FIRST_STEP = RESERVE_GRAIN * 4096;
constexpr int64_t RESERVE_LARGEST_STEP = RESERVE_GRAIN * 104858;
constexpr size_t RESERVE_WINDOW_BYTES = 1 << 20;
// Batches up to this size (the rows around an event) are stored through the
// window, when the reserve's blocks are allocated; larger ones are one
// positioned write.
constexpr size_t STORED_BATCH_BYTES = 4096;
// Allocating blocks ahead, and freeing those left over at the end, costs a
// short run more than positioned writes of its batches: the reserve is
// allocated only from this batch on (or for a batch shorter than its
// header, which must be stored).
constexpr int64_t SPARSE_RESERVE_BATCHES = 128;

// The doubles of a reserve whose header lies at position.
int32_t reserveColumns(int64_t position, int64_t reserveEnd) {
    return static_cast<int32_t>((reserveEnd - position - RESERVE_HEADER_BYTES) / 8);
}

void reserveHeaderBytes(int64_t position, int64_t reserveEnd, char* bytes) {
    const MATV4MatrixHeader header{TYPE_DOUBLE, 1, reserveColumns(position, reserveEnd), 0,
                                   static_cast<int32_t>(sizeof(RESERVE_NAME))};
    std::memcpy(bytes, &header, HEADER_BYTES);
    std::memcpy(bytes + HEADER_BYTES, RESERVE_NAME, sizeof(RESERVE_NAME));
}

void (*batchWriteStepHook)(const char* step) = nullptr;

void batchWriteStep(const char* step) {
    if (batchWriteStepHook != nullptr) batchWriteStepHook(step);
}

// Writes the pieces at offset, resuming after short writes; 0 or errno.
int writeAllAt(int fd, iovec* pieces, int count, int64_t offset) {
    while (count > 0) {
        const ssize_t n = pwritev(fd, pieces, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        offset += n;
        size_t done = static_cast<size_t>(n);
        while (count > 0 && done >= pieces->iov_len) {
            done -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
            pieces->iov_len -= done;
        }
    }
    return 0;
}

int64_t fileSizeLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
    return static_cast<int64_t>(limit.rlim_cur);
}

// Opens a file for writing from its start like "wb+", except that a
// regular file is cut to one byte instead of none, which the first write
// replaces: ext4 writes out a file that was truncated to zero when it is
// closed (auto_da_alloc), and the next run's truncation then waits for that
// output, which costs a short run more than its computation.
std::FILE* openForRewrite(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && info.st_size > 1 && ftruncate(fd, 1) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "r+");
    if (stream == nullptr) ::close(fd);
    return stream;
}

std::FILE* openStream(const std::string& fileName, MATFile::OpenMode mode) {
    switch (mode) {
        case MATFile::OPEN_READ: return std::fopen(fileName.c_str(), "rb");
        case MATFile::OPEN_CREATE: return openForRewrite(fileName);
        case MATFile::OPEN_UPDATE: return std::fopen(fileName.c_str(), "rb+");
    }
    return nullptr;
}

[[noreturn]] void fail(const std::string& message) { throw MATFileError(message); }

// A failed write, with the system's reason when error is set.
[[noreturn]] void failWrite(const std::string& message, int error) {
    throw MATFileError(message, error != 0 ? std::strerror(error) : std::string());
}

const char* const CHANGED_FROM_OUTSIDE = "The file was shortened or overwritten by another process";

uint64_t elementCount(const MATV4MatrixHeader& header) {
    return static_cast<uint64_t>(header.mrows) * static_cast<uint64_t>(header.ncols);
}

}  // namespace

bool operator==(const MATV4MatrixHeader& a, const MATV4MatrixHeader& b) {
    return a.type == b.type && a.mrows == b.mrows && a.ncols == b.ncols && a.imagf == b.imagf &&
           a.namlen == b.namlen;
}

bool operator!=(const MATV4MatrixHeader& a, const MATV4MatrixHeader& b) { return !(a == b); }

MATFile::MATFile(const std::string& fileName) : fileName(fileName) {}

void MATFile::setBatchWriteStepHook(void (*hook)(const char* step)) { batchWriteStepHook = hook; }

template <typename Accesses>
void MATFile::guardAccesses(Accesses&& accesses) {
    if (!MappedFileRange::guardAccesses(accesses)) letGoOfChangedFile();
}

MATFile::~MATFile() {
    if (stream == nullptr) return;
    try {
        flushSequentialColumns();
    } catch (const MATFileError&) {
    }
    try {
        removeReserveOfUnchangedFile();
    } catch (const MATFileError&) {
    }
    if (stream != nullptr) std::fclose(stream);
}

void MATFile::open(OpenMode mode) {
    if (stream != nullptr) close();
    stream = openStream(fileName, mode);
    if (stream == nullptr) fail("Could not open file: " + fileName);
    invalidateCurrentMatrix();
    sequentialWrite.reset();
}

void MATFile::close() {
    if (stream == nullptr) return;
    // The stream is closed whether or not the waiting columns could be
    // written (it is closed already when the file changed from outside).
    std::exception_ptr flushFailure;
    try {
        flushSequentialColumns();
        removeReserveOfUnchangedFile();
    } catch (const MATFileError&) {
        flushFailure = std::current_exception();
    }
    if (stream == nullptr) {
        if (flushFailure) std::rethrow_exception(flushFailure);
        return;
    }
    removeReserve();
    const int result = releaseStream();
    if (flushFailure) std::rethrow_exception(flushFailure);
    if (result != 0) fail("Could not close file: " + fileName);
}

bool MATFile::goToFirstMatrix() {
    if (stream == nullptr || fseeko(stream, 0, SEEK_SET) != 0) fail("Could go to first matrix");
    return readHeader();
}

bool MATFile::goToNextMatrix() {
    requireCurrentMatrix();
    const uint64_t elements = elementCount(*currentHeader);
    const int size = sizeOfType(currentHeader->type);
    const uint64_t remaining = bytesToEndOfFile();
    // Data that would run past the end of the file: the scan ends there.
    if (elements > remaining / static_cast<uint64_t>(size)) {
        if (fseeko(stream, 0, SEEK_END) != 0) fail("Could go to next matrix");
    } else if (fseeko(stream, static_cast<off_t>(elements * size), SEEK_CUR) != 0) {
        fail("Could go to next matrix");
    }
    return readHeader();
}

bool MATFile::goToMatrix(const std::string& name) {
    bool found = goToFirstMatrix();
    while (found) {
        if (currentMatrixName == name) return true;
        found = goToNextMatrix();
    }
    return false;
}

std::string MATFile::getCurrentMatrixName() const {
    requireCurrentMatrix();
    return currentMatrixName;
}

int32_t MATFile::getCurrentMatrixNRows() const {
    requireCurrentMatrix();
    return currentHeader->mrows;
}

int32_t MATFile::getCurrentMatrixNCols() const {
    requireCurrentMatrix();
    return currentHeader->ncols;
}

int MATFile::getCurrentMatrixType() const {
    requireCurrentMatrix();
    switch (currentHeader->type) {
        case TYPE_DOUBLE: return 0;
        case TYPE_SINGLE: return 1;
        case TYPE_INT16: return 2;
        case TYPE_INT32: return 3;
        case TYPE_TEXT: return 5;
        default: fail("Unsupported matrix type");
    }
}

int MATFile::sizeOfType(int32_t typeCode) {
    switch (typeCode) {
        case TYPE_DOUBLE: return 8;
        case TYPE_SINGLE: return 4;
        case TYPE_INT32: return 4;
        case TYPE_INT16: return 2;
        case TYPE_TEXT: return 1;
        default: fail("Unsupported matrix type");
    }
}

void MATFile::readCurrentData(void* buffer, uint64_t elements, int elementSize) {
    const off_t dataStart = ftello(stream);
    if (dataStart < 0) fail("Unable to read matrix data");
    const bool complete =
        elements == 0 ||
        std::fread(buffer, static_cast<size_t>(elementSize), static_cast<size_t>(elements), stream) == elements;
    // Back to the data start, also after a failed read, so that the file
    // stays positioned at this matrix.
    if (fseeko(stream, dataStart, SEEK_SET) != 0) {
        invalidateCurrentMatrix();
        fail("Unable to read matrix data");
    }
    if (!complete) fail("Unable to read matrix data");
}

template <typename T>
Matrix<T>* MATFile::getCurrentMatrix(bool transpose) {
    requireCurrentMatrix();
    if (currentHeader->type != getMatchingMATType<T>()) fail("Matrix type missmatch");
    const uint64_t elements = elementCount(*currentHeader);
    if (elements > bytesToEndOfFile() / sizeof(T)) fail("Unable to read matrix data");
    std::unique_ptr<T[]> data(new T[elements]);
    readCurrentData(data.get(), elements, sizeof(T));
    const int32_t mrows = currentHeader->mrows;
    const int32_t ncols = currentHeader->ncols;
    if (transpose) return new Matrix<T>(currentMatrixName, ncols, mrows, true, data.release());
    return new Matrix<T>(currentMatrixName, mrows, ncols, false, data.release());
}

CharMatrix* MATFile::getCurrentMatrixAsChar(bool transpose) {
    requireCurrentMatrix();
    if (currentHeader->type != TYPE_TEXT) fail("Matrix type missmatch");
    const uint64_t elements = elementCount(*currentHeader);
    if (elements > bytesToEndOfFile()) fail("Unable to read matrix data");
    std::unique_ptr<char[]> data(new char[elements]);
    readCurrentData(data.get(), elements, 1);
    const int32_t mrows = currentHeader->mrows;
    const int32_t ncols = currentHeader->ncols;
    if (transpose) return new CharMatrix(currentMatrixName, ncols, mrows, true, data.release());
    return new CharMatrix(currentMatrixName, mrows, ncols, false, data.release());
}

template <typename T>
void MATFile::writeMatrixToFile(const std::string& name, int32_t mrows, int32_t ncols, const T* data) {
    if (mrows < 0 || ncols < 0) fail("Invalid matrix header");
    MATV4MatrixHeader header{getMatchingMATType<T>(), mrows, ncols, 0,
                             static_cast<int32_t>(name.size() + 1)};
    // A seek switches an update stream from reading to writing.
    if (stream == nullptr || fseeko(stream, 0, SEEK_CUR) != 0) fail("Unable to write matrix data");
    if (currentHeader) {
        if (header != *currentHeader) fail("Header missmatch");
    } else {
        writeHeader(header, name);
    }
    invalidateCurrentMatrix();
    const uint64_t elements = elementCount(header);
    if (elements > 0 && std::fwrite(data, sizeof(T), static_cast<size_t>(elements), stream) != elements)
        failWrite("Unable to write matrix data", errno);
    // Flushed here so that a full disk is reported by this write.
    if (std::fflush(stream) != 0) failWrite("Unable to write matrix data", errno);
}

template <typename T>
void MATFile::beginSeqentialMatrixWrite(const std::string& name, int32_t mrows) {
    if (sequentialWrite) fail("File already initialized for sequatial write");
    if (mrows < 0) fail("Invalid matrix header");
    if (stream == nullptr || fseeko(stream, 0, SEEK_CUR) != 0) fail("Unable to initialize file for sequential write");
    const off_t position = ftello(stream);
    if (position < 0) fail("Unable to initialize file for sequential write");
    invalidateCurrentMatrix();
    MATV4MatrixHeader header{getMatchingMATType<T>(), mrows, 0, 0, 0};
    const off_t dataStart = position + static_cast<off_t>(HEADER_BYTES + name.size() + 1);
    writeHeader(header, name);
    startSequentialState(header, position, dataStart);
    // The empty matrix is on disk before any column.
    if (std::fflush(stream) != 0) failWrite("Failed to write matrix header", errno);
    mapHeader();
}

template <typename T>
void MATFile::writePartialColumn(const T* data, int32_t offset, int32_t count) {
    if (!sequentialWrite) fail("Not initialized for sequential write");
    if (sequentialWrite->type != getMatchingMATType<T>()) fail("Matrix type missmatch");
    if (count <= 0) return;
    if (offset < 0 || static_cast<int64_t>(offset) + count > sequentialWrite->mrows)
        fail("Partial column exceeds the number of rows");
    SequentialWriteState& state = *sequentialWrite;
    const char* bytes = reinterpret_cast<const char*>(data);
    state.batch.insert(state.batch.end(), bytes, bytes + static_cast<size_t>(count) * sizeof(T));
    if (offset + count != state.mrows) return;
    state.completeBytes = state.batch.size();
    state.batchColumns += 1;
    if (state.completeBytes >= sequentialBatchBytes) flushSequentialColumns();
}

void MATFile::startSequentialState(const MATV4MatrixHeader& header, int64_t headerPosition, int64_t dataEnd) {
    sequentialWrite = SequentialWriteState{};
    SequentialWriteState& state = *sequentialWrite;
    state.type = header.type;
    state.mrows = header.mrows;
    state.ncols = header.ncols;
    state.header = header;
    state.headerPosition = headerPosition;
    state.dataEnd = dataEnd;
    state.fileSizeLimit = fileSizeLimit();
    struct stat info {};
    state.regularFile = fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

void MATFile::flushSequentialColumns() {
    if (!sequentialWrite || sequentialWrite->completeBytes == 0) return;
    // A batch that is stored costs no system call, and its stores meet any
    // page cut off the file: its check leaves out the file's size.
    if (fileChangedFromOutside(!storesBatch(sequentialWrite->completeBytes))) letGoOfChangedFile();
    if (reserveFor(sequentialWrite->completeBytes))
        writeBatchIntoReserve();
    else
        appendBatch();
}

// The reserve reaches behind the batch and a new reserve header, and the
// mapped window covers what is stored; false when the file takes no reserve
// (a device, a size limit, a full disk, a failed mapping). Once allocated,
// the reserve's blocks are allocated as it grows, so that stores never meet
// a full disk; before that, and on a file system that cannot allocate
// ahead, batches are positioned writes only.
bool MATFile::reserveFor(size_t batchBytes) {
    SequentialWriteState& state = *sequentialWrite;
    if (state.reserveRefused) return false;
    const int fd = fileno(stream);
    if (state.reserveEnd == 0) {
        // Created empty, then grown like any reserve.
        char header[RESERVE_HEADER_BYTES];
        state.reserveEnd = state.dataEnd + RESERVE_HEADER_BYTES;
        reserveHeaderBytes(state.dataEnd, state.reserveEnd, header);
        iovec piece{header, sizeof(header)};
        if (writeAllAt(fd, &piece, 1, state.dataEnd) != 0) {
            refuseReserve();
            return false;
        }
        batchWriteStep("reserve created");
    }
    const bool shorterThanHeader = batchBytes < static_cast<size_t>(RESERVE_HEADER_BYTES);
    if (!state.reserveAllocated && !state.allocationUnsupported &&
        (shorterThanHeader || state.batchesWritten >= SPARSE_RESERVE_BATCHES) &&
        !allocateReserve(state.dataEnd, state.reserveEnd))
        return false;
    const bool stored = storesBatch(batchBytes);
    const size_t span = static_cast<size_t>(RESERVE_HEADER_BYTES) + (stored ? batchBytes : 0);
    const int64_t needed = state.dataEnd + static_cast<int64_t>(batchBytes) + RESERVE_HEADER_BYTES;
    if (state.reserveEnd < needed) {
        const int64_t step = std::clamp(state.reserveEnd - state.headerPosition, RESERVE_FIRST_STEP,
                                        RESERVE_LARGEST_STEP);
        const int64_t reach = std::max(needed - state.reserveEnd, step);
        int64_t grown = state.reserveEnd + (reach + RESERVE_GRAIN - 1) / RESERVE_GRAIN * RESERVE_GRAIN;
        if (grown > state.fileSizeLimit) {
            // The reserve ends within a file-size limit; the batch that does
            // not fit there is appended and meets the limit.
            grown = state.reserveEnd + (state.fileSizeLimit - state.reserveEnd) / RESERVE_GRAIN * RESERVE_GRAIN;
            if (grown < needed) {
                refuseReserve();
                return false;
            }
        }
        // The file grows first: a reader meets records of zero size behind
        // the reserve until its header counts the new room.
        // A file system found unable to allocate here leaves the rest a hole.
        if (state.reserveAllocated && !allocateReserve(state.reserveEnd, grown)) return false;
        if (!state.reserveAllocated && ftruncate(fd, static_cast<off_t>(grown)) != 0) {
            refuseReserve();
            return false;
        }
        batchWriteStep("file grown");
        state.reserveEnd = grown;
        // Grown, a file that another process has cut since the batch began
        // has the expected size again: checked once more.
        if (fileChangedFromOutside()) letGoOfChangedFile();
        if (!mapWindow(span)) return false;
        storeReserveLength();
        batchWriteStep("reserve grown");
    }
    // A column shorter than the reserve's header is always stored: without
    // allocated blocks that could meet a full disk, so it is appended.
    if (shorterThanHeader && !state.reserveAllocated) {
        refuseReserve();
        return false;
    }
    return mapWindow(span);
}

// Allocates the blocks of [from, to); false when the reserve had to be
// refused. A file system that cannot allocate ahead keeps a reserve with
// holes (grown by ftruncate), which only positioned writes fill.
bool MATFile::allocateReserve(int64_t from, int64_t to) {
    SequentialWriteState& state = *sequentialWrite;
    if (fallocate(fileno(stream), 0, static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0) {
        state.reserveAllocated = true;
        return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        state.reserveAllocated = false;
        state.allocationUnsupported = true;
        return true;
    }
    refuseReserve();
    return false;
}

bool MATFile::storesBatch(size_t batchBytes) const {
    return batchBytes < static_cast<size_t>(RESERVE_HEADER_BYTES) ||
           (sequentialWrite->reserveAllocated && batchBytes <= STORED_BATCH_BYTES);
}

// Maps the pages from dataEnd on when they are not mapped yet.
bool MATFile::mapWindow(size_t span) {
    SequentialWriteState& state = *sequentialWrite;
    if (state.window && state.dataEnd >= state.windowStart &&
        state.dataEnd + static_cast<int64_t>(span) <= state.windowStart + static_cast<int64_t>(state.windowLength))
        return true;
    state.window.reset();
    const int64_t start = state.dataEnd - state.dataEnd % sysconf(_SC_PAGESIZE);
    const size_t length = static_cast<size_t>(
        std::min<int64_t>(state.reserveEnd - start, static_cast<int64_t>(std::max(RESERVE_WINDOW_BYTES, span))));
    state.window = MappedFileRange::map(fileno(stream), start, length);
    if (!state.window) {
        // The reserve lies inside the file unless another process cut it.
        if (fileChangedFromOutside()) letGoOfChangedFile();
        refuseReserve();
        return false;
    }
    state.windowStart = start;
    state.windowLength = length;
    return true;
}

// The reserve's header at dataEnd stands; only its column count changes.
void MATFile::storeReserveLength() {
    SequentialWriteState& state = *sequentialWrite;
    const size_t at = static_cast<size_t>(state.dataEnd - state.windowStart) + COLUMN_COUNT_OFFSET;
    const int32_t columns = reserveColumns(state.dataEnd, state.reserveEnd);
    guardAccesses([&] { state.window->storeInt32(at, columns); });
}

// Back to appending: the reserve is cut off.
void MATFile::refuseReserve() {
    removeReserve();
    sequentialWrite->reserveRefused = true;
}

void MATFile::removeReserve() {
    if (!sequentialWrite || sequentialWrite->reserveEnd == 0) return;
    SequentialWriteState& state = *sequentialWrite;
    state.window.reset();
    (void)ftruncate(fileno(stream), static_cast<off_t>(state.dataEnd));
    batchWriteStep("reserve removed");
    state.reserveEnd = 0;
}

void MATFile::writeBatchIntoReserve() {
    SequentialWriteState& state = *sequentialWrite;
    const int64_t batchBytes = static_cast<int64_t>(state.completeBytes);
    char header[RESERVE_HEADER_BYTES];
    reserveHeaderBytes(state.dataEnd + batchBytes, state.reserveEnd, header);
    const size_t at = static_cast<size_t>(state.dataEnd - state.windowStart);
    // All but the batch's first bytes, and the new header, land inside the
    // reserve's data: the reserve stays a complete record. Then the count
    // takes in the batch, whose columns now end at the new header, and last
    // the first bytes replace the old header. A batch shorter than a header
    // puts its new header over the old one's end: the records are complete
    // again once the count is stored, right after.
    const size_t first = static_cast<size_t>(std::min(batchBytes, RESERVE_HEADER_BYTES));
    const size_t rest = static_cast<size_t>(batchBytes) - first;
    if (storesBatch(state.completeBytes)) {
        guardAccesses([&] {
            if (rest > 0) state.window->store(at + first, state.batch.data() + first, rest);
            state.window->store(at + static_cast<size_t>(batchBytes), header, sizeof(header));
        });
    } else {
        iovec pieces[2] = {{state.batch.data() + first, rest}, {header, sizeof(header)}};
        const int error = writeAllAt(fileno(stream), pieces, 2, state.dataEnd + RESERVE_HEADER_BYTES);
        if (error != 0) failSequentialWrite(error);
    }
    batchWriteStep("batch behind the header");
    countBatchAndStoreFirstBytes(at, first);
    batchWriteStep("first bytes stored");
    state.dataEnd += batchBytes;
    state.ncols += state.batchColumns;
    state.batchesWritten += 1;
    state.batch.erase(state.batch.begin(), state.batch.begin() + static_cast<std::ptrdiff_t>(state.completeBytes));
    state.completeBytes = 0;
    state.batchColumns = 0;
}

// The count takes the batch in, then the first bytes replace the old
// header: two stores with nothing between them that could wait. Both pages
// first take a store of the bytes they hold (a store, not a read, which
// would map the neighbouring pages too), so that neither store waits in a
// page fault (for a page under write-back) while the count stands without
// the first bytes: a kill then finds that state only when it lands between
// the two instructions (random kills of dense runs found it in 2 % of the
// files while the first bytes' store took the fault).
void MATFile::countBatchAndStoreFirstBytes(size_t at, size_t first) {
    SequentialWriteState& state = *sequentialWrite;
    const int32_t count = state.ncols + state.batchColumns;
    if (!state.mappedHeader) {
        writeColumnCount(count);
        batchWriteStep("columns counted");
        guardAccesses([&] { state.window->store(at, state.batch.data(), first); });
        return;
    }
    char oldHeader[RESERVE_HEADER_BYTES];
    reserveHeaderBytes(state.dataEnd, state.reserveEnd, oldHeader);
    guardAccesses([&] {
        state.window->store(at, oldHeader, first);
        state.mappedHeader->storeInt32(COLUMN_COUNT_OFFSET, state.ncols);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        state.mappedHeader->storeInt32(COLUMN_COUNT_OFFSET, count);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        batchWriteStep("columns counted");
        if (first == static_cast<size_t>(RESERVE_HEADER_BYTES))
            state.window->storeInline<RESERVE_HEADER_BYTES>(at, state.batch.data());
        else
            state.window->store(at, state.batch.data(), first);
    });
}

// Without a reserve: the columns are in the file before the header counts
// them; a piece of a column that a failed write left behind is cut off.
void MATFile::appendBatch() {
    SequentialWriteState& state = *sequentialWrite;
    const int fd = fileno(stream);
    size_t written = 0;
    int error = 0;
    while (written < state.completeBytes) {
        const ssize_t n = pwrite(fd, state.batch.data() + written, state.completeBytes - written,
                                 static_cast<off_t>(state.dataEnd + static_cast<int64_t>(written)));
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    batchWriteStep("columns appended");
    const size_t columnBytes = state.completeBytes / static_cast<size_t>(state.batchColumns);
    const size_t counted = written / columnBytes;
    state.dataEnd += static_cast<int64_t>(counted * columnBytes);
    state.ncols += static_cast<int32_t>(counted);
    if (counted * columnBytes != written) {
        (void)ftruncate(fd, static_cast<off_t>(state.dataEnd));
        batchWriteStep("column piece cut off");
    }
    if (error != 0) failSequentialWrite(error);
    state.batch.erase(state.batch.begin(), state.batch.begin() + static_cast<std::ptrdiff_t>(state.completeBytes));
    state.completeBytes = 0;
    state.batchColumns = 0;
    writeColumnCount(state.ncols);
    batchWriteStep("appended columns counted");
}

// The file ends with its last counted column; what waits is dropped.
void MATFile::failSequentialWrite(int error) {
    SequentialWriteState& state = *sequentialWrite;
    state.batch.clear();
    state.completeBytes = 0;
    state.batchColumns = 0;
    refuseReserve();
    writeColumnCount(state.ncols);
    batchWriteStep("cut back to the counted columns");
    throw MATFileError("Failed to write", std::strerror(error));
}

template <typename T>
void MATFile::continueSequentialMatrixWrite(const std::string& name, int32_t mrows) {
    if (sequentialWrite) fail("File already initialized for sequatial write");
    if (!goToMatrix(name)) fail("Matrix " + name + " does not exist");
    if (currentHeader->mrows != mrows) fail("Inconsistent number of rows in " + name + " matrix");
    if (currentHeader->type != getMatchingMATType<T>()) fail("Inconsistent data type for " + name + " matrix");
    const MATV4MatrixHeader header = *currentHeader;
    const off_t headerPosition = currentHeaderPosition;
    if (headerPosition < 0) fail("Unable to initialize file for sequential write");
    const uint64_t dataBytes = elementCount(header) * sizeof(T);
    if (dataBytes > bytesToEndOfFile() || fseeko(stream, static_cast<off_t>(dataBytes), SEEK_CUR) != 0)
        fail("Could go to next matrix");
    invalidateCurrentMatrix();
    const off_t dataEnd = ftello(stream);
    if (dataEnd < 0) fail("Could go to next matrix");

    // Later columns go behind this matrix: a complete record there would be
    // overwritten, while the bytes of a column that was never completed, and
    // the reserve of a writer that was killed, are dropped so that the file
    // stays a plain sequence of records.
    const uint64_t trailing = bytesToEndOfFile();
    if (trailing > 0) {
        MATV4MatrixHeader next{};
        if (trailing >= HEADER_BYTES && std::fread(&next, 1, HEADER_BYTES, stream) == HEADER_BYTES &&
            next.mrows >= 0 && next.ncols >= 0 && next.namlen > 0 && next.imagf == 0 &&
            (next.type == TYPE_DOUBLE || next.type == TYPE_SINGLE || next.type == TYPE_INT32 ||
             next.type == TYPE_INT16 || next.type == TYPE_TEXT)) {
            const uint64_t available = trailing - HEADER_BYTES;
            const uint64_t nameBytes = static_cast<uint64_t>(next.namlen);
            char reserveName[sizeof(RESERVE_NAME)] = {};
            const bool reserve = nameBytes == sizeof(RESERVE_NAME) && nameBytes <= available &&
                                 std::fread(reserveName, 1, sizeof(reserveName), stream) == sizeof(reserveName) &&
                                 std::memcmp(reserveName, RESERVE_NAME, sizeof(RESERVE_NAME)) == 0;
            if (!reserve && nameBytes <= available &&
                elementCount(next) <= (available - nameBytes) / static_cast<uint64_t>(sizeOfType(next.type)))
                fail("Matrix " + name + " is not the last matrix of the file");
        }
    }
    if (fseeko(stream, dataEnd, SEEK_SET) != 0) fail("Could go to next matrix");
    if (trailing > 0 && ftruncate(fileno(stream), dataEnd) != 0)
        fail("Unable to initialize file for sequential write");
    startSequentialState(header, headerPosition, dataEnd);
    mapHeader();
}

template <typename T>
void MATFile::endSequentialMatrixWrite() {
    if (!sequentialWrite) fail("File not initialized for sequatial write");
    struct DropState {
        std::optional<SequentialWriteState>& state;
        ~DropState() { state.reset(); }
    } dropState{sequentialWrite};
    flushSequentialColumns();
    if (fileChangedFromOutside()) letGoOfChangedFile();
    removeReserve();
    writeColumnCount(sequentialWrite->ncols);
}

bool MATFile::readHeader() {
    invalidateCurrentMatrix();
    off_t position = ftello(stream);
    if (position < 0) position = -1;
    MATV4MatrixHeader header{};
    const size_t got = std::fread(&header, 1, HEADER_BYTES, stream);
    if (got == 0 && std::feof(stream)) return false;
    if (got != HEADER_BYTES) fail("Corrupt matrix header");
    if (header.ncols < 0 || header.mrows < 0 || header.namlen <= 0) fail("Invalid matrix header");
    if (header.imagf != 0) fail("Unsupported matrix type");
    if (static_cast<uint64_t>(header.namlen) > bytesToEndOfFile()) fail("Corrupt matrix header");
    std::string name(static_cast<size_t>(header.namlen), '\0');
    if (std::fread(&name[0], 1, name.size(), stream) != name.size()) fail("Corrupt matrix header");
    name.resize(std::strlen(name.c_str()));
    currentHeader = header;
    currentHeaderPosition = position;
    currentMatrixName = name;
    return true;
}

void MATFile::writeHeader(MATV4MatrixHeader& header, const std::string& name) {
    header.namlen = static_cast<int32_t>(name.size() + 1);
    if (std::fwrite(&header, 1, HEADER_BYTES, stream) != HEADER_BYTES ||
        std::fwrite(name.c_str(), 1, name.size() + 1, stream) != name.size() + 1)
        failWrite("Failed to write matrix header", errno);
}

void MATFile::mapHeader() {
    sequentialWrite->mappedHeader = MappedFileRange::map(fileno(stream), sequentialWrite->headerPosition, HEADER_BYTES);
}

// Patched through the mapping, or else with a positioned write; the
// stream's own position is never involved. The count is the only field
// that changes, in one store.
void MATFile::writeColumnCount(int32_t count) {
    SequentialWriteState& state = *sequentialWrite;
    if (state.mappedHeader) {
        guardAccesses([&] { state.mappedHeader->storeInt32(COLUMN_COUNT_OFFSET, count); });
        return;
    }
    const int fd = fileno(stream);
    ssize_t written;
    do {
        written = pwrite(fd, &count, sizeof(count),
                         sequentialWrite->headerPosition + static_cast<int64_t>(COLUMN_COUNT_OFFSET));
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(sizeof(count))) fail("Unable to write matrix header");
}

// The writer's own changes leave the file at a size it knows and the
// header as it wrote it; another size or another header means that another
// process changed the file. A change that comes after this check is found
// by the next one, or by an access that meets a page no longer in the file
// (a file cut inside the page of the last column, checked without its size,
// by the stores into the next page or by the check at the end).
bool MATFile::fileChangedFromOutside(bool withSize) {
    SequentialWriteState& state = *sequentialWrite;
    if (!state.regularFile) return false;
    struct stat info {};
    const int64_t size = state.reserveEnd != 0 ? state.reserveEnd : state.dataEnd;
    if (withSize && (fstat(fileno(stream), &info) != 0 || info.st_size != size)) return true;
    if (!state.mappedHeader) return false;
    MATV4MatrixHeader onDisk{};
    if (!MappedFileRange::guardAccesses([&] { state.mappedHeader->load(0, &onDisk, HEADER_BYTES); })) return true;
    MATV4MatrixHeader written = state.header;
    written.ncols = state.ncols;
    return onDisk != written;
}

// What the file holds now is another process's: no write of this object
// touches it again.
void MATFile::letGoOfChangedFile() {
    // Every write through the stream was flushed at once: closing writes nothing.
    releaseStream();
    throw MATFileError("Failed to write", CHANGED_FROM_OUTSIDE);
}

void MATFile::removeReserveOfUnchangedFile() {
    if (!sequentialWrite || sequentialWrite->reserveEnd == 0) return;
    if (fileChangedFromOutside()) letGoOfChangedFile();
    removeReserve();
}

void MATFile::closeAndRemove() {
    if (stream == nullptr) return;
    struct stat opened {};
    const bool known = fstat(fileno(stream), &opened) == 0 && S_ISREG(opened.st_mode);
    releaseStream();
    // Only the file that was opened: not one that has taken its name since.
    struct stat named {};
    if (known && stat(fileName.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlink(fileName.c_str());
}

int MATFile::releaseStream() {
    sequentialWrite.reset();
    invalidateCurrentMatrix();
    const int result = std::fclose(stream);
    stream = nullptr;
    return result;
}

void MATFile::invalidateCurrentMatrix() {
    currentHeader.reset();
    currentHeaderPosition = 0;
    currentMatrixName.clear();
}

void MATFile::requireCurrentMatrix() const {
    if (!currentHeader) fail("File not positioned at a matrix");
}

// The file's size from the system: seeking to the end and back would
// throw away the stream's buffer at every record of a scan. Every write
// through the stream is flushed at once, so the size is current.
uint64_t MATFile::bytesToEndOfFile() {
    const off_t here = ftello(stream);
    struct stat info {};
    if (here < 0 || fstat(fileno(stream), &info) != 0 || info.st_size < here) return 0;
    return static_cast<uint64_t>(info.st_size - here);
}

std::string CharMatrix::getRowAsString(int32_t row) const {
    std::string text(static_cast<size_t>(m_cols), '\0');
    getRow(row, &text[0]);
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}

std::string CharMatrix::getColAsString(int32_t col) const {
    std::string text(static_cast<size_t>(m_rows), '\0');
    getCol(col, &text[0]);
    text.resize(strnlen(text.c_str(), text.size()));
    return text;
}

void CharMatrix::setRow(int32_t row, const std::string& text) {
    for (int32_t i = 0; i < m_cols; ++i)
        (*this)(row, i) = static_cast<size_t>(i) < text.size() ? text[static_cast<size_t>(i)] : '\0';
}

template Matrix<int>* MATFile::getCurrentMatrix<int>(bool);
template Matrix<double>* MATFile::getCurrentMatrix<double>(bool);
template Matrix<float>* MATFile::getCurrentMatrix<float>(bool);
template void MATFile::writeMatrixToFile<char>(const std::string&, int32_t, int32_t, const char*);
template void MATFile::writeMatrixToFile<int>(const std::string&, int32_t, int32_t, const int*);
template void MATFile::writeMatrixToFile<double>(const std::string&, int32_t, int32_t, const double*);
template void MATFile::writeMatrixToFile<float>(const std::string&, int32_t, int32_t, const float*);
template void MATFile::beginSeqentialMatrixWrite<double>(const std::string&, int32_t);
template void MATFile::writePartialColumn<double>(const double*, int32_t, int32_t);
template void MATFile::continueSequentialMatrixWrite<double>(const std::string&, int32_t);
template void MATFile::endSequentialMatrixWrite<double>();

}  // namespace matfile
