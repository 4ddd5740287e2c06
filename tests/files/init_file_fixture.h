// Shared helpers of the init-file tests: a fresh model data record from
// the linked model unit, temporary init files, a builder of settings
// documents and death-test patterns.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "files/save_flags.h"
#include "files/simulation_input.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "tests/fixtures/init_file_record.h"

namespace init_file_test {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Replaces the value at its old position or appends a new pair. Lists changed through this
// function therefore hold a name once, which matters because XML does not allow an attribute to
// occur twice in an element.
inline void set(Attributes& attributes, const std::string& name, const std::string& value) {
    for (auto& attribute : attributes)
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    attributes.emplace_back(name, value);
}

// Removes the first match, which is enough while names are unique. An absent name changes nothing.
inline void drop(Attributes& attributes, const std::string& name) {
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        if (it->first == name) {
            attributes.erase(it);
            return;
        }
}

inline Attributes variable(const std::string& name, const std::string& value, const std::string& kind, int index,
                           const Attributes& extra = {}) {
    Attributes attributes = {{"name", name},       {"value", value},     {"type", "Real"},
                             {"kind", kind},       {"direction", "BIDIR"}, {"unit", ""},
                             {"description", ""}, {"index", std::to_string(index)}, {"equationBound", ""}};
    // Going through set lets extra override a default: {"type", "Integer"} replaces "Real" instead
    // of adding a second type attribute, and an unknown name is appended.
    for (const auto& attribute : extra) set(attributes, attribute.first, attribute.second);
    return attributes;
}

// A settings document for a model named modelName; numOfVariables is the
// number of variables unless the model attributes say otherwise.
struct Settings {
    explicit Settings(const std::string& modelName) {
        simulation = {{"version", "1.0"},    {"name", modelName},        {"start", "0"},
                      {"end", "4"},          {"stepSize", "0.01"},       {"outputSteps", "400"},
                      {"tolerance", "1e-06"}, {"method", "dassl"},       {"filePath", "."},
                      {"resultFilePath", "r.mat"}};
        model = {{"name", modelName}, {"description", "test settings"}};
    }
    Attributes simulation;
    Attributes model;
    // While this is true, xml() writes variables.size() as numOfVariables, even over a value
    // already in model. A test that needs a wrong count or none has to set it to false.
    bool countVariables = true;
    std::vector<Attributes> variables;
    std::string options;  // XML inside <Options>

    std::string xml() const {
        std::string text = "<?xml version=\"1.0\"?>\n<simulation" + attributeText(simulation) + ">\n";
        if (!options.empty()) text += "  <Options>\n" + options + "\n  </Options>\n";
        // The count goes into a copy, so model stays as the test set it and xml() can be called
        // again after more variables were added.
        Attributes modelAttributes = model;
        if (countVariables) set(modelAttributes, "numOfVariables", std::to_string(variables.size()));
        text += "  <model" + attributeText(modelAttributes) + ">\n";
        for (const Attributes& v : variables) text += "    <variable" + attributeText(v) + "/>\n";
        return text + "  </model>\n</simulation>\n";
    }

private:
    static std::string attributeText(const Attributes& attributes) {
        std::string text;
        // Values are inserted as they are, without escaping. A value with a quote or an ampersand
        // must already be given as an XML entity, or the document is malformed.
        for (const auto& attribute : attributes) text += " " + attribute.first + "=\"" + attribute.second + "\"";
        return text;
    }
};

// An extended regular expression matching text literally.
inline std::string literally(const std::string& text) {
    std::string pattern;
    for (char c : text) {
        // Puts a backslash before each character with a special meaning in the pattern: "a.b(1)"
        // becomes "a\.b\(1\)".
        if (std::strchr("\\^$.|?*+()[]{}", c)) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

inline std::string examplePath(const std::string& name) { return std::string(SIM_SOURCE_DIR) + "/examples/" + name; }

// A fresh record of the linked unit as the driver has it when it calls
// read_input, released again with everything the reading allocated.
class InitFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = std::make_unique<InitFileRecord>();
        data = record->data;
        ASSERT_NE(data, nullptr);
        flagCount = record->flagCount;
        savedBoundEquation = record->savedBoundEquation;
        // The save flags and debug settings are globals that outlive a test, so they are reset
        // before each test and again in TearDown.
        globalSaveFlags = defaultSaveFlags;
        selectedDbgLevel = LOG_NONE;
        selectedDbgSubsys = 0;
        SIM_set_verbose(0);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process ID keeps test processes running at the same time apart, and the suite and
        // test names separate tests within one process.
        std::string suffix = "init_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name();
        // Names of parameterised tests contain slashes, which would otherwise be taken as
        // subdirectories.
        for (char& c : suffix)
            if (c == '/') c = '_';
        directory = ::testing::TempDir() + suffix;
        std::filesystem::create_directories(directory);
    }

    void TearDown() override {
        record.reset();
        globalSaveFlags = defaultSaveFlags;
        selectedDbgLevel = LOG_NONE;
        selectedDbgSubsys = 0;
        SIM_set_verbose(0);
        // With an error code the removal reports a failure instead of throwing, so leftovers
        // cannot fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::string writeFile(const std::string& name, const std::string& content) {
        const std::string path = directory + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // read_input as the driver calls it, with "-f file" when file is given.
    void readInput(const std::string& file) {
        // The strings own the characters that argv points to, so the list must be complete before
        // the first pointer is taken; a later insertion could move them. The pointers end with
        // this call.
        std::vector<std::string> args = {"simulator"};
        if (!file.empty()) args.insert(args.end(), {"-f", file});
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(&arg[0]);
        read_input(static_cast<int>(argv.size()), argv.data(), data, &options);
    }

    std::unique_ptr<InitFileRecord> record;
    sim_DATA* data = nullptr;
    SIM_OPTIONS options;
    long flagCount = 0;
    std::vector<char> savedBoundEquation;
    std::string directory;
};

}  // namespace init_file_test

// Runs the statement in a child process, which must end with status 255 and have the message
// somewhere in its error output. An exit(-1) arrives as 255, because only the low 8 bits are kept.
// Whatever the statement changes in memory stays in the child and cannot be checked afterwards.
#define EXPECT_FATAL(statement, message) \
    EXPECT_EXIT(statement, ::testing::ExitedWithCode(255), init_file_test::literally(message))
