// Interpolation tables for model code.
#pragma once

void qzClearUpTables();
