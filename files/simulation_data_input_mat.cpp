// Input data from a MAT file of the result-file layout: the variables named
// like inputs get the columns of their data matrix, over the time column
// of that matrix, shared by all inputs in it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>

#include "files/simulation_data_input.h"
#include "files/simulation_data_input_state.h"
#include "runtime/simulation_debug.h"

namespace simulation_data_input {

namespace {

void releaseMatFile() {
    AclassMatrix_.reset();
    nameMatrix_.reset();
    dataInfoMatrix_.reset();
    inputDataFile_.reset();
}

bool readHeaderMatrix(const char* name, const std::function<void()>& read) {
    try {
        if (inputDataFile_->goToMatrix(name)) {
            read();
            return true;
        }
    } catch (const matfile::MATFileError&) {
    }
    sim_error() << "Reading matrix " << name << " from file " << dataInputFileName_ << std::endl;
    return false;
}

// One data matrix at a time stays read: the inputs of a file usually all
// lie in the same one.
class DataMatrices {
public:
    // Null after the message of a missing or unreadable matrix.
    const matfile::Matrix<double>* get(int number) {
        if (matrix && number == current) return matrix.get();
        matrix.reset();
        const std::string name = "data_" + std::to_string(number);
        try {
            if (!inputDataFile_->goToMatrix(name)) {
                sim_error() << "Reading matrix " << name << " from file " << dataInputFileName_
                            << ". Matrix does not exist." << std::endl;
                return nullptr;
            }
            matrix.reset(inputDataFile_->getCurrentMatrix<double>(storedTransposed_));
        } catch (const matfile::MATFileError&) {
            sim_error() << "Reading matrix " << name << " from file " << dataInputFileName_ << std::endl;
            return nullptr;
        }
        current = number;
        return matrix.get();
    }

private:
    std::unique_ptr<matfile::Matrix<double>> matrix;
    int current = 0;
};

// A column of a data matrix as "dataInfo" gives it: its number counts from
// 1, and a negative number is the negated alias of the column of its
// magnitude (taken as long, the smallest int has one too).
class ColumnReference {
public:
    explicit ColumnReference(int32_t number) : index(std::labs(static_cast<long>(number)) - 1), negated(number < 0) {}

    bool within(const matfile::Matrix<double>& matrix) const { return index >= 0 && index < matrix.cols(); }

    DataPoints values(const matfile::Matrix<double>& matrix) const {
        DataPoints values(static_cast<size_t>(matrix.rows()));
        matrix.getCol(static_cast<int>(index), values.data());
        if (negated)
            for (double& value : values) value = -value;
        return values;
    }

private:
    long index;
    bool negated;
};

bool allFinite(const DataPoints& times) {
    return std::all_of(times.begin(), times.end(), [](double t) { return std::isfinite(t); });
}

bool refuseMatrix(int number) {
    sim_error() << "Reading matrix data_" << number << " from file " << dataInputFileName_ << std::endl;
    return false;
}

// Reads the data of every named variable that is an input; false after the
// message that stops the reading.
bool readInputs() {
    const matfile::Matrix<int>& dataInfo = *dataInfoMatrix_;
    const ColumnReference timeColumn(dataInfo(0, 1));
    std::map<int, int> timeOwnerOfMatrix;
    DataMatrices matrices;
    for (int32_t i = 1; i < nameMatrix_->rows(); ++i) {
        const int input = getIndexOfInputVariable(nameMatrix_->getRowAsString(i));
        if (input < 0 || !isFirstDefinition(input)) continue;
        const int number = dataInfo(i, 0);
        const matfile::Matrix<double>* matrix = matrices.get(number);
        if (matrix == nullptr) return false;
        const auto owner = timeOwnerOfMatrix.find(number);
        const bool ownsTime = owner == timeOwnerOfMatrix.end();
        const ColumnReference valueColumn(dataInfo(i, 1));
        if (!valueColumn.within(*matrix) || (ownsTime && !timeColumn.within(*matrix))) return refuseMatrix(number);
        if (ownsTime) {
            DataPoints times = timeColumn.values(*matrix);
            // A time point that is not finite makes the whole file unusable.
            if (!allFinite(times)) {
                initialize();
                return refuseMatrix(number);
            }
            setOwnedData(input, std::move(times), valueColumn.values(*matrix));
            timeOwnerOfMatrix[number] = input;
        } else {
            setSharedData(input, owner->second, valueColumn.values(*matrix));
        }
    }
    return true;
}

}  // namespace

bool readHeaderMatrices() {
    if (!readHeaderMatrix("Aclass", [] { AclassMatrix_.reset(inputDataFile_->getCurrentMatrixAsChar(false)); }))
        return false;
    storedTransposed_ = AclassMatrix_->rows() >= 4 && AclassMatrix_->getRowAsString(3) == "binTrans";
    if (!readHeaderMatrix("name", [] { nameMatrix_.reset(inputDataFile_->getCurrentMatrixAsChar(storedTransposed_)); }))
        return false;
    // One entry of at least two numbers per name.
    return readHeaderMatrix("dataInfo", [] {
        dataInfoMatrix_.reset(inputDataFile_->getCurrentMatrix<int>(storedTransposed_));
        if (dataInfoMatrix_->rows() != nameMatrix_->rows() || dataInfoMatrix_->cols() < 2 ||
            dataInfoMatrix_->rows() < 1)
            throw matfile::MATFileError("Inconsistent header matrices");
    });
}

void readMatFile() {
    inputDataFile_ = std::make_unique<matfile::MATFile>(dataInputFileName_);
    try {
        inputDataFile_->open(matfile::MATFile::OPEN_READ);
    } catch (const matfile::MATFileError&) {
        sim_error() << "Opening file " << dataInputFileName_ << "." << std::endl;
        releaseMatFile();
        return;
    }
    if (readHeaderMatrices()) {
        if ((*dataInfoMatrix_)(0, 0) != 0)
            sim_error() << "Element (0,0) in matrix dataInfo(0,0) is not 0 in file " << dataInputFileName_
                        << std::endl;
        else
            readInputs();
    }
    releaseMatFile();
}

}  // namespace simulation_data_input
