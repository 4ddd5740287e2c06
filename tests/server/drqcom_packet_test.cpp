// Header layout, builders and packet type names.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "server/drqcom_packet.h"

namespace {

// Compares whole headers as raw bytes, so that field order, byte order and bytes left unwritten
// all show up in one check. The size is passed explicitly because headers contain zero bytes,
// which would end a C string.
std::string bytesOf(const drqcom_header& header) {
    return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

TEST(DrqcomHeader, IsEightLittleEndianBytes) {
    EXPECT_EQ(sizeof(drqcom_header), 8u);
    EXPECT_EQ(offsetof(drqcom_header, length), 4u);
    drqcom_header header;
    mk_vrx_output_data_hdr(&header, 0x1ff, 3, 0x01020304);
    // The third byte keeps only the low 8 bits of 0x1ff, and the length 0x01020304 is stored
    // lowest byte first.
    EXPECT_EQ(bytesOf(header), std::string("\x01\x06\xff\x03\x04\x03\x02\x01", 8));
}

TEST(DrqcomHeader, Builders) {
    struct Case {
        const char* name;
        void (*build)(drqcom_header*, uint32_t);
        uint8_t type;
    } cases[] = {
        {"hello vrx", mk_hello_vrx_hdr, HELLO_VRX}, {"cmd", mk_cmd_hdr, CMD},
        {"reply", mk_cmd_reply_hdr, CMD_REPLY},     {"error", mk_cmd_error_hdr, CMD_ERROR},
    };
    for (const Case& c : cases) {
        drqcom_header header;
        // The 0xee fill exposes any byte a builder fails to write, including the two that must be
        // zero.
        std::memset(&header, 0xee, sizeof header);
        c.build(&header, 77);
        EXPECT_EQ(bytesOf(header), std::string({1, static_cast<char>(c.type), 0, 0, 77, 0, 0, 0})) << c.name;
    }
    drqcom_header hello;
    std::memset(&hello, 0xee, sizeof hello);
    mk_hello_ktl_hdr(&hello);
    EXPECT_EQ(bytesOf(hello), std::string({1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(DrqcomHeader, TypeNames) {
    const char* names[] = {"UNKNOWN",   "HELLO_KTL",       "HELLO_VRX",          "CMD",           "CMD_REPLY",
                           "CMD_ERROR", "VRX_OUTPUT_DATA", "VRX_OUPUT_DATA_END", "VRX_INPUT_DATA", "UNKNOWN"};
    // Types 1 to 8 have names; 0 and 9 test the values just outside.
    for (int type = 0; type <= 9; ++type) EXPECT_STREQ(packet_type_as_string(type), names[type]) << type;
    EXPECT_STREQ(packet_type_as_string(255), "UNKNOWN");
    EXPECT_STREQ(packet_type_as_string(0x103), "CMD") << "the low 8 bits decide";
}

}  // namespace
