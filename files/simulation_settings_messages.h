// The settings reader's own messages: printed on standard error only while
// its verbose switch is on.
#pragma once

void settingsMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
