// Counts of model unit A's variables, shared by its tables and tests.
#pragma once

#include "models/velmo4_common/velmo4_common.h"

namespace velmo4 {

constexpr long NY = 13;  // algebraics

}  // namespace velmo4
