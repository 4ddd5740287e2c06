// The result file: six MAT records "Aclass", "name", "description",
// "dataInfo", "data_1" and "data_2" (one column per output point), written
// new or continued from an earlier run of the same model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/matfile/matfile.h"
#include "runtime/common_base_exceptions.h"

class CorvaneFileError : public Exception {
public:
    explicit CorvaneFileError(std::string message) : message(std::move(message)) {}
    ~CorvaneFileError() override = default;
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// Life: open, register the variables and fill "dataInfo" and the constants
// matrix, beginWriteDynamicVars, one column of "data_2" per output point,
// endWriteDynamicVars, close. The file is a valid result file from
// beginWriteDynamicVars on; "data_2" counts the columns that are in it.
class CorvaneFileWriter {
public:
    explicit CorvaneFileWriter(const std::string& fileName);
    // Does not close the file; callers call close first.
    ~CorvaneFileWriter();
    CorvaneFileWriter(const CorvaneFileWriter&) = delete;
    CorvaneFileWriter& operator=(const CorvaneFileWriter&) = delete;

    // nVars counts the time; OPEN_UPDATE continues an existing file of the
    // same model.
    void open(const std::string& modelName, int32_t nVars, int32_t nParams, matfile::MATFile::OpenMode mode);
    void addVariable(const std::string& name, const std::string& description);
    void addVariables(const char* const* names, const char* const* descriptions, int32_t count);

    // Row-major nVars x 4: (data matrix, row counted from 1, 0, -1) per variable.
    matfile::Matrix<int>* getDataInfoMatrix() { return dataInfo; }
    // Row-major 2 x (nParams + 1): start values, then stop values; column 0
    // is the time.
    matfile::Matrix<double>* getConstantsMatrix() { return constants; }

    // A new file whose head cannot be written whole is removed (opening it
    // cut the old file already, and a head that breaks off loads nowhere).
    void beginWriteDynamicVars();
    // Complete columns wait until they fill batchBytes (0: each is written
    // at once) or until flushDynamicVars.
    void setBatchBytes(size_t batchBytes) { matFile.setSequentialBatchBytes(batchBytes); }
    void partialWriteDynamicVars(const double* values, int32_t offset, int32_t count);
    void flushDynamicVars() { matFile.flushSequentialColumns(); }
    // Completes "data_2" and rewrites "data_1" with the caller's final values.
    void endWriteDynamicVars();
    void close();
    // False once the file is closed, also when the writer let go of a file
    // that another process changed (nothing more may be written to it).
    bool holdsFile() const { return matFile.isOpen(); }

    static int32_t getMaxStrSize(const std::string* texts, int32_t count);

private:
    void writeAclass();
    void writeNameDescription();
    void continueDynamicVars();
    void releaseMatrices();
    std::string variableName(int32_t index) const;

    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    matfile::Matrix<int>* dataInfo = nullptr;
    matfile::Matrix<double>* constants = nullptr;
    matfile::MATFile matFile;
    std::string modelName;
    int32_t nVars = 0;
    int32_t nParams = 0;
    int32_t maxNameLength = 0;
    int32_t maxDescriptionLength = 0;
    matfile::MATFile::OpenMode openMode = matfile::MATFile::OPEN_CREATE;
};
