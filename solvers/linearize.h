// The linearization mode ("-i").
#pragma once

int linearize(double delta, bool textMode, bool customInit, const char* customInitFile);
