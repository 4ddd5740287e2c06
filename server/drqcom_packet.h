// The 8-byte packet header of the server's TCP protocol, the packet types,
// the header builders (client side included) and the type names. Fields
// are in the machine's little-endian order and never converted.
#pragma once

#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the protocol is the machine's little-endian layout");

enum DRQPacketType : uint8_t {
    HELLO_KTL = 1,
    HELLO_VRX = 2,
    CMD = 3,
    CMD_REPLY = 4,
    CMD_ERROR = 5,
    VRX_OUTPUT_DATA = 6,
    VRX_OUPUT_DATA_END = 7,
    VRX_INPUT_DATA = 8,
};

// The run state, as sent in every output data packet.
enum DRQSimulationState : int32_t {
    SIMULATION_NOT_STARTED = 1,
    SIMULATION_RUNNING = 2,
    SIMULATION_SUSPENDED = 3,
};

constexpr uint8_t DRQCOM_PROTOCOL_VERSION = 1;

#pragma pack(push, 1)
struct drqcom_header {
    uint8_t protocolVersion;
    uint8_t packetType;
    uint8_t subscriptionId;  // output data only
    uint8_t simState;        // output data only
    uint32_t length;         // payload bytes after the header
};
#pragma pack(pop)

static_assert(sizeof(drqcom_header) == 8, "the header is 8 bytes without padding");

extern "C" {

void mk_hello_ktl_hdr(drqcom_header* header);
void mk_hello_vrx_hdr(drqcom_header* header, uint32_t length);
void mk_cmd_hdr(drqcom_header* header, uint32_t length);
void mk_cmd_reply_hdr(drqcom_header* header, uint32_t length);
void mk_cmd_error_hdr(drqcom_header* header, uint32_t length);
void mk_vrx_output_data_hdr(drqcom_header* header, int subscriptionId, int simState, uint32_t length);

// The name of the low 8 bits of type; "UNKNOWN" outside 1 to 8.
const char* packet_type_as_string(int type);
}
