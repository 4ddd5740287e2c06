// Feeding an open XML file to a parser piece by piece. expat rescans a
// token that is still open at the end of a piece each time the next piece
// arrives, so the pieces grow with the part already read (from 64 KiB):
// the rescans then stay linear in the length of the file, while a file of
// ordinary size is read in a few small pieces. The parser's line numbers
// do not depend on the pieces. Also the nesting bound of the XML readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

enum class XmlFeedResult { Complete, ReadError, ParseError, TooLarge };

constexpr size_t kFirstXmlPieceBytes = size_t{64} << 10;
constexpr size_t kLargestXmlPieceBytes = size_t{64} << 20;

// The XML readers refuse elements nested deeper: their files are a few
// levels deep, and every open element costs the parser memory and time.
constexpr int kMaxXmlElementDepth = 256;

// Gives every piece to parsePiece, the last one (at the end of the file)
// with isFinal set; parsePiece answers false on a parse error, which ends
// the feeding. A file holding more than maxBytes is refused (TooLarge)
// before the piece that crosses the bound is parsed.
XmlFeedResult feedXmlFile(FILE* file, int64_t maxBytes,
                          const std::function<bool(const char* piece, int length, bool isFinal)>& parsePiece);
