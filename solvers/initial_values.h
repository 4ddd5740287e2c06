// The initial-values export mode ("-op").
#pragma once

int initial_values(bool textMode, bool customInit, const char* customInitFile);
