// Model unit A ("Velmo4"): names, comments and attribute tables of its
// algebraics and its pulse parameters, and the counts of its record.
#include "models/velmo4/velmo4_layout.h"

// Describes unit A's variables in parallel tables, which the shared unitLayout gathers for the
// allocation of the record. Position is the only link between a table entry and its variable, so
// all tables and the accessors in the equations must change together. init_fixed and
// bound_equation cover states, derivatives, algebraics and parameters; the attributes and bounds
// leave out the derivatives.
const velmo4::UnitCounts velmo4::unitCounts = {velmo4::NY, /* zero crossings */ 2, /* samples */ 4, /* help vars */ 2};

const char* model_dir = MODEL_UNIT_DIR;

// Entry i names localData->algebraics[i], and getName returns it for that address. The order must
// therefore match the index in each accessor: "Mz.T0" is entry 3, as in Mz_T0().
const char* algvars_names[] = {"Omega.u", "Mh.y",  "Mz.y",    "Mz.T0",   "Ia.y",   "Ia.T0", "Mz.T_width",
                               "Ia.T_width", "Fi.u", "add1.u1", "add1.u2", "add1.y", "Mh.u"};
// The shared macro fills entries 0 to 8, so "Mz.amplitude" lands at 9, the index Mz_amplitude()
// uses.
const char* param_names[] = {VELMO4_SHARED_PARAMETER_NAMES,
                             "Mz.amplitude", "Mz.width", "Mz.period", "Mz.offset", "Mz.startTime",
                             "Ia.amplitude", "Ia.width", "Ia.period", "Ia.offset", "Ia.startTime"};

const char* algvars_comments[] = {"Connector of Real input signal",
                                  "Output signal connector",
                                  "Connector of Real output signal",
                                  "Start time of current period [s]",
                                  "Connector of Real output signal",
                                  "Start time of current period [s]",
                                  " [s]",
                                  " [s]",
                                  "Connector of Real input signal",
                                  "Connector of Real input signal 1",
                                  "Connector of Real input signal 2",
                                  "Connector of Real output signal",
                                  "Input signal connector"};
// Runs parallel to param_names, again with nine shared entries first.
const char* param_comments[] = {VELMO4_SHARED_PARAMETER_COMMENTS,
                                "Amplitude of pulse",
                                "Width of pulse in % of period",
                                "Time for one period [s]",
                                "Offset of output signals",
                                "Output = offset for time < startTime [s]",
                                "Amplitude of pulse",
                                "Width of pulse in % of period",
                                "Time for one period [s]",
                                "Offset of output signals",
                                "Output = offset for time < startTime [s]"};

// states, derivatives, algebraics, parameters
char init_fixed[] = {1, 1, 1,
                     1, 1, 1,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// The start bindings read entries 0 and 1 (Fi.y, Omega.y), 9 (Mz.T0) and 11 (Ia.T0). Setting one
// of these to 0 makes bound_parameters leave that variable alone.
char bound_equation[] = {1, 1, 1,
                         1, 1, 1,
                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// states, algebraics, parameters
long var_attr[] = {VELMO4_STATE_ATTRIBUTES,
                   0x21, 0x21, 0x21, 0x51, 0x21, 0x51, 0x01, 0x01, 0x21, 0x21, 0x21, 0x21, 0x21,
                   VELMO4_SHARED_PARAMETER_ATTRIBUTES,
                   0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21};

using velmo4::NO_LOWER;
using velmo4::NO_UPPER;
using velmo4::SMALLEST_POSITIVE;

// Parameter p is at 16 + p, after 3 states and 13 algebraics. The positive lower bounds at 26 and
// 27 belong to Mz.width and Mz.period (parameters 10 and 11), those at 31 and 32 to Ia.width and
// Ia.period.
const double min_values[] = {NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, SMALLEST_POSITIVE, SMALLEST_POSITIVE, NO_LOWER,
                             NO_LOWER, NO_LOWER, SMALLEST_POSITIVE, SMALLEST_POSITIVE, NO_LOWER, NO_LOWER};
// The limits of 100.0 at 26 and 31 are the two widths in percent: a pulse within them lasts no
// longer than its period.
const double max_values[] = {NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, 100.0,    NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, 100.0,    NO_UPPER, NO_UPPER, NO_UPPER};

// With 13 algebraics this demands 38 entries in init_fixed and bound_equation (2 * 3 + 13 + 19)
// and 35 in the attributes and bounds. It checks lengths, not order: two swapped entries still
// compile.
VELMO4_ASSERT_TABLE_SIZES(velmo4::NY);
