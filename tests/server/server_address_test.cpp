// Trimming and the host/port forms of the flag "server".
#include <gtest/gtest.h>
#include <string>

#include "server/server_address.h"

namespace {

// trim changes the string in place and takes the characters to strip as its second argument.
// Blanks inside the text stay, and a text of blanks alone becomes empty.
TEST(Trim, BothEndsAndAllBlank) {
    struct Case {
        std::string in, out;
    } cases[] = {{"  a b\t", "a b"}, {"\t \t", ""}, {"", ""}, {"x", "x"}, {" x", "x"}, {"x ", "x"}};
    for (Case& c : cases) {
        std::string text = c.in;
        trim(text, " \t");
        EXPECT_EQ(text, c.out) << "[" << c.in << "]";
    }
}

TEST(ServerAddress, Forms) {
    struct Case {
        std::string value, host;
        int port;
    } cases[] = {
        {"10.0.0.1", "10.0.0.1", 0},
        {" 10.0.0.1 : 4000 ", "10.0.0.1", 4000},
        {":", "", 0},
        {"h:80:90", "h", 80},
        {"h:abc", "h", 0},
        {"-f", "-f", 0},
        {"\t127.0.0.1\t:\t7\t", "127.0.0.1", 7},
    };
    for (const Case& c : cases) {
        // Both start at defaults, which shows that ":" overwrites the host with an empty one. A
        // port that is not a number gives 0, and anything after a second colon is ignored.
        std::string host = "127.0.0.1";
        int port = 0;
        parseServerAddress(c.value, host, port);
        EXPECT_EQ(host, c.host) << c.value;
        EXPECT_EQ(port, c.port) << c.value;
    }
}

}  // namespace
