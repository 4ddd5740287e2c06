// Model unit B ("Velmo4" with a feedback loop): names, comments and
// attribute tables of its algebraics and of its step, feedback gain and
// pulse parameters, and the counts of its record.
#include "models/velmo4_common/velmo4_common.h"

namespace {
// Defines the constant tables and record counts by which this model unit describes its variables.
// The tables are parallel arrays without keys: position alone ties a name to its comment, flags,
// attribute and limits. Tables covering several kinds list them in the order states, derivatives,
// algebraics, parameters, leaving out kinds they do not cover, and the parameter part begins with
// the entries common to the Velmo4 units. Adding, removing or moving a variable therefore needs
// the same edit at the same place in each table concerned, and NY must follow the number of
// algebraics.
constexpr long NY = 18;  // algebraics
}  // namespace

// NY is shared with the size check at the end of the tables; the other three counts are plain
// literals that have to be kept in step by hand.
const velmo4::UnitCounts velmo4::unitCounts = {NY, /* zero crossings */ 1, /* samples */ 2, /* help vars */ 1};

const char* model_dir = MODEL_UNIT_DIR;

// These 18 positions are the reference for the other algebraic entries: index 7, pulse1.T0, pairs
// with the comment "Start time of current period [s]" and with the 0x51 in var_attr.
const char* algvars_names[] = {"Omega.u",      "add1.u1",        "Mh.y",        "Ia.u",    "Ia.y",    "feedback1.u1",
                               "feedback1.u2", "pulse1.T0",      "pulse1.T_width", "Fi.u", "add1.u2", "add1.y",
                               "Mh.u",         "feedback1.y",    "step1.y",     "gain1.u", "gain1.y", "pulse1.y"};
// Ten names follow the shared ones. The limit tables hold 19 parameter entries, so the shared part
// accounts for 9, which puts Ia.k at index 9 and pulse1.width at index 15.
const char* param_names[] = {VELMO4_SHARED_PARAMETER_NAMES,
                             "Ia.k", "step1.offset", "step1.startTime", "step1.height", "gain1.k",
                             "pulse1.amplitude", "pulse1.width", "pulse1.period", "pulse1.offset", "pulse1.startTime"};

// The empty strings hold the places of feedback1.u1, feedback1.u2 and feedback1.y; dropping one
// would shift the later comments onto the wrong names.
const char* algvars_comments[] = {"Connector of Real input signal",
                                  "Connector of Real input signal 1",
                                  "Output signal connector",
                                  "Input signal connector",
                                  "Output signal connector",
                                  "",
                                  "",
                                  "Start time of current period [s]",
                                  " [s]",
                                  "Connector of Real input signal",
                                  "Connector of Real input signal 2",
                                  "Connector of Real output signal",
                                  "Input signal connector",
                                  "",
                                  "Connector of Real output signal",
                                  "Input signal connector",
                                  "Output signal connector",
                                  "Connector of Real output signal"};
const char* param_comments[] = {VELMO4_SHARED_PARAMETER_COMMENTS,
                                "Gain value multiplied with input signal",
                                "Offset of output signal y",
                                "Output y = offset for time < startTime [s]",
                                "Height of step",
                                "Gain value multiplied with input signal",
                                "Amplitude of pulse",
                                "Width of pulse in % of period",
                                "Time for one period [s]",
                                "Offset of output signals",
                                "Output = offset for time < startTime [s]"};

// states, derivatives, algebraics, parameters
char init_fixed[] = {1, 1, 1,
                     1, 1, 1,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// Laid out like init_fixed: 3 + 3 + 18 + 19 = 43 entries. The two differ only in the algebraics,
// which are 0 there and 1 here.
char bound_equation[] = {1, 1, 1,
                         1, 1, 1,
                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// states, algebraics, parameters
long var_attr[] = {VELMO4_STATE_ATTRIBUTES,
                   0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x51, 0x01,
                   0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21,
                   VELMO4_SHARED_PARAMETER_ATTRIBUTES,
                   0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21};

using velmo4::NO_LOWER;
using velmo4::NO_UPPER;
using velmo4::SMALLEST_POSITIVE;

// states; algebraics; parameters, of which only pulse1.width and
// pulse1.period are bounded
const double min_values[] = {NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER,
                             SMALLEST_POSITIVE, SMALLEST_POSITIVE, NO_LOWER, NO_LOWER};
// The 100.0 stands at index 3 + 18 + 15 = 36, which is pulse1.width, a percentage of the period.
const double max_values[] = {NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER,
                             100.0, NO_UPPER, NO_UPPER, NO_UPPER};

// Stands below the tables, where their initialisers have fixed the element counts. Sizes alone
// cannot reveal two swapped entries, so the order still needs checking by eye.
VELMO4_ASSERT_TABLE_SIZES(NY);
