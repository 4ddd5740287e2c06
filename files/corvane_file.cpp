// Writer of the result file layout, and its continuation checks.
#include "files/corvane_file.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace {

constexpr int32_t MIN_TEXT_COLUMNS = 5;  // "Time" and its NUL always fit
constexpr int32_t DATA_INFO_COLUMNS = 4;
constexpr int32_t DATA_MATRIX_CONSTANTS = 1;
const char* const STORAGE_FORMAT = "binTrans";

[[noreturn]] void fail(const std::string& message) { throw CorvaneFileError(message); }

}  // namespace

CorvaneFileWriter::CorvaneFileWriter(const std::string& fileName) : matFile(fileName) {}

CorvaneFileWriter::~CorvaneFileWriter() { releaseMatrices(); }

// Pointers handed out by getDataInfoMatrix and getConstantsMatrix dangle after this. Setting the
// members to null lets open, close and the destructor call it in turn without a double delete.
void CorvaneFileWriter::releaseMatrices() {
    delete dataInfo;
    dataInfo = nullptr;
    delete constants;
    constants = nullptr;
}

// The matrices are created before the file is opened, so the caller can fill them once this
// returns. As they are still unfilled, an update checks only the model name and format here;
// beginWriteDynamicVars compares the rest.
void CorvaneFileWriter::open(const std::string& modelName, int32_t nVars, int32_t nParams,
                             matfile::MATFile::OpenMode mode) {
    this->modelName = modelName;
    this->nVars = nVars;
    this->nParams = nParams;
    openMode = mode;
    maxNameLength = 0;
    maxDescriptionLength = 0;
    releaseMatrices();
    constants = new matfile::Matrix<double>("data_1", 2, nParams + 1, true);
    dataInfo = new matfile::Matrix<int>("dataInfo", nVars, DATA_INFO_COLUMNS, true);
    matFile.open(mode);
    if (mode != matfile::MATFile::OPEN_UPDATE) return;

    if (!matFile.goToMatrix("Aclass")) fail("Unable to read result file header (Aclass)");
    // Rows 2 and 3 are read below, so the row count is settled first. They hold the model name and
    // the format, in the order writeAclass puts them.
    if (matFile.getCurrentMatrixNRows() != 4) fail("Incompatible storage format");
    std::unique_ptr<matfile::CharMatrix> aclass(matFile.getCurrentMatrixAsChar(false));
    if (aclass->getRowAsString(2) != modelName) fail("The result file is not for this model");
    if (aclass->getRowAsString(3) != STORAGE_FORMAT) fail("Incompatible storage format");
}

// The order of calls fixes the row: the first variable gets row 1, because row 0 is the time. The
// longest lengths seen here become the column widths in writeNameDescription.
void CorvaneFileWriter::addVariable(const std::string& name, const std::string& description) {
    names.push_back(name);
    descriptions.push_back(description);
    maxNameLength = std::max(maxNameLength, static_cast<int32_t>(name.size()));
    maxDescriptionLength = std::max(maxDescriptionLength, static_cast<int32_t>(description.size()));
}

void CorvaneFileWriter::addVariables(const char* const* names, const char* const* descriptions, int32_t count) {
    for (int32_t i = 0; i < count; ++i) addVariable(names[i], descriptions[i]);
}

void CorvaneFileWriter::beginWriteDynamicVars() {
    if (openMode != matfile::MATFile::OPEN_CREATE) {
        continueDynamicVars();
        return;
    }
    try {
        writeAclass();
        writeNameDescription();
        dataInfo->writeToFile(matFile);
        constants->writeToFile(matFile);
        matFile.beginSeqentialMatrixWrite<double>("data_2", nVars - nParams);
    } catch (const Exception&) {
        matFile.closeAndRemove();
        throw;
    }
}

void CorvaneFileWriter::partialWriteDynamicVars(const double* values, int32_t offset, int32_t count) {
    matFile.writePartialColumn<double>(values, offset, count);
}

// Must run before close, which frees the constants. The matrix still has the shape written at the
// start, so it replaces the old record without reaching into "data_2".
void CorvaneFileWriter::endWriteDynamicVars() {
    matFile.endSequentialMatrixWrite<double>();
    // Not found, the constants would be appended behind "data_2".
    if (!matFile.goToMatrix(constants->name())) fail("Unable to read constants matrix (data_1)");
    constants->writeToFile(matFile);
}

void CorvaneFileWriter::close() {
    releaseMatrices();
    matFile.close();
}

int32_t CorvaneFileWriter::getMaxStrSize(const std::string* texts, int32_t count) {
    int32_t longest = 0;
    for (int32_t i = 0; i < count; ++i) longest = std::max(longest, static_cast<int32_t>(texts[i].size()));
    return longest;
}

// open relies on this row order. The width is that of the longest text: at least the 11 characters
// of "Atrajectory", or 20 for a model name of 20 characters.
void CorvaneFileWriter::writeAclass() {
    const std::string texts[4] = {"Atrajectory", "1.1", modelName, STORAGE_FORMAT};
    const int32_t width = getMaxStrSize(texts, 4);
    matfile::CharMatrix aclass("Aclass", 4, width, false);
    for (int32_t row = 0; row < 4; ++row) aclass.setRow(row, texts[row]);
    aclass.writeToFile(matFile);
}

void CorvaneFileWriter::writeNameDescription() {
    // nVars includes the time, whose row is filled in below and not by addVariable, so nVars 4
    // needs exactly 3 added variables.
    if (static_cast<size_t>(nVars) != names.size() + 1) fail("Missing variables names/descriptions");
    const int32_t nameWidth = std::max(maxNameLength, MIN_TEXT_COLUMNS);
    const int32_t descriptionWidth = std::max(maxDescriptionLength, MIN_TEXT_COLUMNS);
    matfile::CharMatrix name("name", nVars, nameWidth, true);
    matfile::CharMatrix description("description", nVars, descriptionWidth, true);
    name.setRow(0, "Time");
    description.setRow(0, "Time");
    for (size_t k = 0; k < names.size(); ++k) {
        name.setRow(static_cast<int32_t>(k + 1), names[k]);
        description.setRow(static_cast<int32_t>(k + 1), descriptions[k]);
    }
    name.writeToFile(matFile);
    description.writeToFile(matFile);
}

// index is a row of dataInfo, so 1 means names[0]. The continuation path does not check the number
// of names; a row without one gives an empty text.
std::string CorvaneFileWriter::variableName(int32_t index) const {
    if (index == 0) return "Time";
    const size_t k = static_cast<size_t>(index - 1);
    return k < names.size() ? names[k] : std::string();
}

void CorvaneFileWriter::continueDynamicVars() {
    if (!matFile.goToMatrix("dataInfo")) fail("Unable to read result file header (dataInfo)");
    std::unique_ptr<matfile::Matrix<int>> storedInfo(matFile.getCurrentMatrix<int>(true));
    // Equal shapes keep the element loop below inside both matrices.
    if (storedInfo->rows() != dataInfo->rows() || storedInfo->cols() != dataInfo->cols())
        fail("Inconsistent number of result variables");
    for (int32_t r = 0; r < dataInfo->rows(); ++r)
        for (int32_t c = 0; c < dataInfo->cols(); ++c)
            if ((*storedInfo)(r, c) != (*dataInfo)(r, c)) fail("Inconsistent result file head (dataInfo)");

    if (!matFile.goToMatrix("data_1")) fail("Unable to read constants matrix (data_1)");
    std::unique_ptr<matfile::Matrix<double>> stored(matFile.getCurrentMatrix<double>(true));
    if (stored->cols() != nParams + 1 || stored->rows() != 2)
        fail("Inconsistent number of constants in result file");
    // Column 0 is skipped because the time may differ between runs. Only the start values in row 0
    // are compared, exactly and without tolerance; the stop values are simply rewritten.
    for (int32_t i = 1; i <= nParams; ++i) {
        const double oldValue = (*stored)(0, i);
        const double newValue = (*constants)(0, i);
        if (oldValue == newValue) continue;
        std::ostringstream message;
        message << "Inconsistent constant matrix at position " << i << " ";
        // Rows in dataInfo count from 1, so the constant in matrix column 3 is looked up as 4.
        // Several variables may refer to one constant, so the loop goes on after a match.
        for (int32_t j = 0; j < dataInfo->rows(); ++j)
            if ((*dataInfo)(j, 0) == DATA_MATRIX_CONSTANTS && (*dataInfo)(j, 1) == i + 1)
                message << variableName(j) << " ";
        message << "old value (" << oldValue << ") differs from new value (" << newValue << ")";
        fail(message.str());
    }
    // "data_2" is checked before "data_1" is touched: a refused file stays
    // as it was.
    matFile.continueSequentialMatrixWrite<double>("data_2", nVars - nParams);
    // The file keeps the start time of its first run.
    (*constants)(0, 0) = (*stored)(0, 0);
    if (!matFile.goToMatrix("data_1")) fail("Unable to read constants matrix (data_1)");
    constants->writeToFile(matFile);
}
