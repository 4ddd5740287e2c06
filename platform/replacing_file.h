// A file that takes the place of an existing one only once it is complete:
// it is written under a temporary name in the same folder and renamed over
// the final name, so that whoever opens the final name (also after a kill
// at any moment, or a failed write) finds either the old complete file or
// the new complete one, never a part of it.
#pragma once

#include <string>

namespace platform {

class ReplacingFile {
public:
    // Creates an empty temporary file beside finalPath, named like
    // "<finalPath>.<pid>.tmp" (mode 0666 less the umask, as a new file).
    explicit ReplacingFile(std::string finalPath);
    // Removes the temporary file unless it has replaced the final one.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when the temporary file could not be created; error() says why.
    bool created() const { return !temporary.empty(); }
    // Where the writer writes, by path; empty when not created.
    const std::string& temporaryPath() const { return temporary; }
    // Renames the complete temporary file over the final name; false (the
    // final name untouched, the temporary file removed) with error() set.
    bool replaceFinal();
    // The system's reason of the last failure.
    const std::string& error() const { return reason; }

private:
    std::string finalPath, temporary, reason;
};

}  // namespace platform
