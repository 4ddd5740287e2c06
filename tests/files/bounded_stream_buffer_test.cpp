// A stream read through a byte bound: everything up to the bound, then the
// end, and whether the source held more.
#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <string>

#include "files/bounded_stream_buffer.h"

namespace {

std::string readAll(BoundedStreamBuffer& bounded) {
    std::istream stream(&bounded);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(BoundedStreamBuffer, PassesOnUpToTheBoundAndTellsWhetherMoreWasThere) {
    const std::string content(200000, 'x');
    const struct {
        int64_t limit;
        size_t passed;
        bool exceeded;
    } cases[] = {{0, 0, true}, {5, 5, true}, {199999, 199999, true}, {200000, 200000, false}, {300000, 200000, false}};
    for (const auto& c : cases) {
        std::stringbuf source(content);
        BoundedStreamBuffer bounded(&source, c.limit);
        EXPECT_EQ(readAll(bounded).size(), c.passed) << c.limit;
        EXPECT_EQ(bounded.exceeded(), c.exceeded) << c.limit;
    }
}

}  // namespace
