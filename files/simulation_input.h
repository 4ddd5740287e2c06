// Reading the init file into the options record, the result-storage bits
// and the model data record. Two formats: the settings XML (a name ending
// in ".sim") and the older line-per-value text format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <streambuf>
#include <string>

#include "files/simulation_settings_io.h"
#include "runtime/options.h"
#include "runtime/simulation_data.h"

// The init file is the value of "-f", else the model name + "_init.sim".
// Returns only on success; any failure ends the process with exit code -1
// after its message on the error stream.
void read_input(int argc, char** argv, sim_DATA* data, SIM_OPTIONS* options);

// The exit status of every failure of the reading.
constexpr int kUnusableInitFile = -1;

// An init file holding more bytes is refused: settings of a million
// variables fit, an endless stream (a device, a pipe) ends.
constexpr int64_t kMaxInitFileBytes = int64_t{256} << 20;

// The two formats; both return only on success.
void read_xml_input(const std::string& filename, sim_DATA* data, SIM_OPTIONS* options);
void read_text_input(const std::string& filename, sim_DATA* data, SIM_OPTIONS* options);
// The same from an open file or stream (filename only names it in
// messages); the caller closes it.
void read_xml_file(FILE* file, const std::string& filename, sim_DATA* data, SIM_OPTIONS* options);
void read_text_init(std::streambuf* source, const std::string& filename, sim_DATA* data, SIM_OPTIONS* options);

// Start, stop, output interval and tolerance as a run needs them; false
// after one message per finding.
bool check_run_settings(const SIM_OPTIONS* options);

// True when the parsed settings lack something required; prints every
// finding (errors and warnings). The model name is compared with the one
// of globalData.
bool exist_fatal_errors(SIM_Simulation* simulation);

// Fresh zeroed protectedFlags and saFlags tables, nSensitivityParameters 0.
void prepare_variable_tables(sim_DATA* data);

// Settings into options, save bits and model data; false (after a warning
// naming the variable) when a variable cannot be placed.
bool set_init_data(SIM_Simulation* simulation, sim_DATA* data, SIM_OPTIONS* options);

// The option list of the text format: "key=value" items separated by ",".
void register_options(const std::string& optionList, SIM_OPTIONS* options);
void register_option(const std::string& key, const std::string& value, SIM_OPTIONS* options);

// One value line of the text format (the rest of the line is a comment).
void read_commented_value(std::istream& stream, char** target);
void read_commented_value(std::istream& stream, std::string* target);
void read_commented_value(std::istream& stream, double* target);
void read_commented_value(std::istream& stream, int* target);

// First position of a text equal to name among the length entries of
// names, else -1.
int get_index(char const* name, char const** names, long length);

// A copy allocated with new[]; null for null.
char* cpp_strdup(char const* text);

// 1.0 for "true"/"True", 0.0 for "false"/"False", else the leading number.
double atof_extended(const char* text);
