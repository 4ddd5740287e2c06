// A reader of MAT version 4 records written for the tests alone, from the
// byte layout (20-byte header, name, column-major data), so that files are
// checked independently of the library that wrote them.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace raw_mat {

struct Record {
    int32_t type = 0, mrows = 0, ncols = 0, imagf = 0, namlen = 0;
    std::string name;
    std::vector<unsigned char> data;

    int elementSize() const { return type == 0 ? 8 : type == 51 ? 1 : 4; }

    // Element (r, c) of the matrix as stored.
    double doubleAt(int32_t r, int32_t c) const {
        double v;
        std::memcpy(&v, &data[8 * static_cast<size_t>(r + c * mrows)], 8);
        return v;
    }
    int32_t intAt(int32_t r, int32_t c) const {
        int32_t v;
        std::memcpy(&v, &data[4 * static_cast<size_t>(r + c * mrows)], 4);
        return v;
    }
    // Stored column c as raw characters (all mrows of them, NULs included).
    std::string textColumn(int32_t c) const {
        return std::string(reinterpret_cast<const char*>(&data[static_cast<size_t>(c) * mrows]),
                           static_cast<size_t>(mrows));
    }
    // Stored row r as raw characters.
    std::string textRow(int32_t r) const {
        std::string row;
        for (int32_t c = 0; c < ncols; ++c) row.push_back(static_cast<char>(data[static_cast<size_t>(r + c * mrows)]));
        return row;
    }
};

inline int32_t readInt(const std::vector<unsigned char>& bytes, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                                static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// The complete records of a file, in order; bytes behind the last complete
// record (an unfinished column) are returned through trailing.
inline std::vector<Record> readRecords(const std::string& path, size_t* trailing = nullptr) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Record> records;
    size_t at = 0;
    while (at + 20 <= bytes.size()) {
        Record r;
        r.type = readInt(bytes, at);
        r.mrows = readInt(bytes, at + 4);
        r.ncols = readInt(bytes, at + 8);
        r.imagf = readInt(bytes, at + 12);
        r.namlen = readInt(bytes, at + 16);
        if (r.namlen <= 0 || r.mrows < 0 || r.ncols < 0) break;
        const size_t dataBytes = static_cast<size_t>(r.mrows) * static_cast<size_t>(r.ncols) * r.elementSize();
        const size_t end = at + 20 + static_cast<size_t>(r.namlen) + dataBytes;
        if (end > bytes.size()) break;
        const char* name = reinterpret_cast<const char*>(&bytes[at + 20]);
        r.name = std::string(name, strnlen(name, static_cast<size_t>(r.namlen)));
        r.data.assign(bytes.begin() + static_cast<long>(at + 20 + r.namlen), bytes.begin() + static_cast<long>(end));
        records.push_back(r);
        at = end;
    }
    if (trailing != nullptr) *trailing = bytes.size() - at;
    return records;
}

// Text padded with NULs to width characters.
inline std::string padded(const std::string& text, size_t width) {
    std::string out = text;
    out.resize(width, '\0');
    return out;
}

}  // namespace raw_mat
