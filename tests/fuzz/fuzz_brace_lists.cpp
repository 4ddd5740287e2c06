// Fuzz target: a brace list of the server protocol ({a, "b", 1.5, true}),
// as a command's argument and as a whole text.
#include <cstdint>
#include <string>

#include "server/array_parser.h"
#include "server/command_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    ArrayParser parser;
    parser.parse(text);
    parser.parse(CommandHandler::getArgument("setParameterValues(" + text + ")"));
    return 0;
}
