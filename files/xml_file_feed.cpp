// Piece-wise feeding of an XML file, the pieces growing with what was read.
#include "files/xml_file_feed.h"

#include <algorithm>
#include <vector>

// Reads the file through one buffer and hands over each piece as it comes, stopping at the first
// error, refusal or end of file. A piece may be as long as all that was read before it, up to the
// cap: 64, 64, 128, 256 KiB and so on.
XmlFeedResult feedXmlFile(FILE* file, int64_t maxBytes,
                          const std::function<bool(const char* piece, int length, bool isFinal)>& parsePiece) {
    std::vector<char> piece(kFirstXmlPieceBytes);
    int64_t bytesRead = 0;
    for (;;) {
        const size_t length = std::fread(piece.data(), 1, piece.size(), file);
        if (std::ferror(file)) return XmlFeedResult::ReadError;
        bytesRead += static_cast<int64_t>(length);
        if (bytesRead > maxBytes) return XmlFeedResult::TooLarge;
        // fread may fill the buffer exactly at the end of the data without setting feof; the next
        // round then delivers a final piece of length 0, as an empty file does at once.
        const bool isFinal = std::feof(file) != 0;
        if (!parsePiece(piece.data(), static_cast<int>(length), isFinal)) return XmlFeedResult::ParseError;
        if (isFinal) return XmlFeedResult::Complete;
        const size_t next = std::min(static_cast<size_t>(bytesRead), kLargestXmlPieceBytes);
        if (next > piece.size()) piece.assign(next, '\0');
    }
}
