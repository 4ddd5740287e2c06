// Header builders and packet type names.
#include "server/drqcom_packet.h"

namespace {

// Fills in packet headers. The builders all go through makeHeader, which assigns all five fields,
// so the caller's header needs no clearing; only the output data builder then replaces the zero
// subscription and state.
void makeHeader(drqcom_header* header, uint8_t type, uint32_t length) {
    header->protocolVersion = DRQCOM_PROTOCOL_VERSION;
    header->packetType = type;
    header->subscriptionId = 0;
    header->simState = 0;
    header->length = length;
}

}  // namespace

extern "C" {

void mk_hello_ktl_hdr(drqcom_header* header) { makeHeader(header, HELLO_KTL, 0); }

void mk_hello_vrx_hdr(drqcom_header* header, uint32_t length) { makeHeader(header, HELLO_VRX, length); }

void mk_cmd_hdr(drqcom_header* header, uint32_t length) { makeHeader(header, CMD, length); }

void mk_cmd_reply_hdr(drqcom_header* header, uint32_t length) { makeHeader(header, CMD_REPLY, length); }

void mk_cmd_error_hdr(drqcom_header* header, uint32_t length) { makeHeader(header, CMD_ERROR, length); }

void mk_vrx_output_data_hdr(drqcom_header* header, int subscriptionId, int simState, uint32_t length) {
    makeHeader(header, VRX_OUTPUT_DATA, length);
    // Must follow makeHeader, which zeroes this field and simState. The mask keeps the low 8 bits,
    // so 259 is sent as 3.
    header->subscriptionId = static_cast<uint8_t>(subscriptionId & 0xff);
    header->simState = static_cast<uint8_t>(simState & 0xff);
}

const char* packet_type_as_string(int type) {
    // The mask lets a type widened from a signed byte or carrying higher bits still match: 0x106
    // is read as 6 and gives "VRX_OUTPUT_DATA".
    switch (type & 0xff) {
    case HELLO_KTL: return "HELLO_KTL";
    case HELLO_VRX: return "HELLO_VRX";
    case CMD: return "CMD";
    case CMD_REPLY: return "CMD_REPLY";
    case CMD_ERROR: return "CMD_ERROR";
    case VRX_OUTPUT_DATA: return "VRX_OUTPUT_DATA";
    case VRX_OUPUT_DATA_END: return "VRX_OUPUT_DATA_END";
    case VRX_INPUT_DATA: return "VRX_INPUT_DATA";
    default: return "UNKNOWN";
    }
}
}
