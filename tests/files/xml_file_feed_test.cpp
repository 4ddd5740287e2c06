// Piece-wise feeding of a file to a parser: growing pieces that cover the
// file once, the final flag, the size bound and both kinds of failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/xml_file_feed.h"

namespace {

// A recording callback stands in for the parser: feed runs feedXmlFile over a string held in
// memory and keeps each piece with its final flag, in order of arrival. The tests then check the
// result code together with how many pieces got through before the feeding ended.
struct Piece {
    std::string bytes;
    bool isFinal;
};

struct Feeding {
    XmlFeedResult result;
    std::vector<Piece> pieces;
};

// failingPiece counts from zero: with 1, the callback returns false once two pieces are recorded.
// The default never matches, because SIZE_MAX + 1 wraps to 0 and the size is at least 1 after the
// push.
Feeding feed(const std::string& content, int64_t maxBytes, size_t failingPiece = SIZE_MAX) {
    // fmemopen may refuse a size of zero, so empty content is read from /dev/null instead. The
    // const_cast is harmless as the stream is opened for reading only.
    FILE* file = content.empty() ? std::fopen("/dev/null", "r")
                                 : fmemopen(const_cast<char*>(content.data()), content.size(), "r");
    Feeding feeding;
    feeding.result = feedXmlFile(file, maxBytes, [&feeding, failingPiece](const char* piece, int length, bool isFinal) {
        feeding.pieces.push_back({std::string(piece, static_cast<size_t>(length)), isFinal});
        return feeding.pieces.size() != failingPiece + 1;
    });
    std::fclose(file);
    return feeding;
}

// The pattern repeats every 26 bytes, which does not divide 65536, so a piece that is repeated or
// swapped with its neighbour changes the joined text.
std::string patterned(size_t size) {
    std::string text(size, ' ');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

TEST(XmlFileFeed, PiecesGrowWithWhatWasReadAndCoverTheFileOnce) {
    const std::string content = patterned(3 * kFirstXmlPieceBytes + 1000);
    const Feeding feeding = feed(content, int64_t{1} << 30);
    ASSERT_EQ(feeding.result, XmlFeedResult::Complete);
    std::vector<size_t> lengths;
    std::string joined;
    for (const Piece& piece : feeding.pieces) {
        lengths.push_back(piece.bytes.size());
        joined += piece.bytes;
        // Compares addresses to find the last piece, which works only because the loop variable is
        // a reference.
        EXPECT_EQ(piece.isFinal, &piece == &feeding.pieces.back());
    }
    EXPECT_EQ(joined, content);
    // 64 KiB, 64 KiB, then as much as was read: the last 1000 bytes
    const std::vector<size_t> expected = {kFirstXmlPieceBytes, kFirstXmlPieceBytes, kFirstXmlPieceBytes + 1000};
    EXPECT_EQ(lengths, expected);
}

TEST(XmlFileFeed, EmptyFileIsOneFinalPiece) {
    const Feeding feeding = feed("", 0);
    EXPECT_EQ(feeding.result, XmlFeedResult::Complete);
    ASSERT_EQ(feeding.pieces.size(), 1u);
    EXPECT_TRUE(feeding.pieces[0].bytes.empty());
    EXPECT_TRUE(feeding.pieces[0].isFinal);
}

// The bound is inclusive. With a bound of 65536 the first piece fits and is delivered; the second
// would bring the total to 65546, so the callback may have seen data before TooLarge is returned.
TEST(XmlFileFeed, FileBeyondTheBoundIsRefusedBeforeItsPieceIsParsed) {
    const std::string content = patterned(kFirstXmlPieceBytes + 10);
    EXPECT_EQ(feed(content, static_cast<int64_t>(content.size())).result, XmlFeedResult::Complete);
    const Feeding small = feed(content, 100);
    EXPECT_EQ(small.result, XmlFeedResult::TooLarge);
    EXPECT_TRUE(small.pieces.empty());
    const Feeding second = feed(content, static_cast<int64_t>(kFirstXmlPieceBytes));
    EXPECT_EQ(second.result, XmlFeedResult::TooLarge);
    EXPECT_EQ(second.pieces.size(), 1u);
}

TEST(XmlFileFeed, ParseAndReadErrorsEndTheFeeding) {
    const Feeding parse = feed(patterned(3 * kFirstXmlPieceBytes), int64_t{1} << 30, 1);
    EXPECT_EQ(parse.result, XmlFeedResult::ParseError);
    EXPECT_EQ(parse.pieces.size(), 2u);

    // On Linux a directory opens for reading but its first read fails. That must not pass for an
    // empty file, so no final piece may be delivered.
    FILE* folder = std::fopen(testing::TempDir().c_str(), "r");
    ASSERT_NE(folder, nullptr);
    int pieces = 0;
    EXPECT_EQ(feedXmlFile(folder, 1000, [&pieces](const char*, int, bool) { return ++pieces > 0; }),
              XmlFeedResult::ReadError);
    EXPECT_EQ(pieces, 0);
    std::fclose(folder);
}

}  // namespace
