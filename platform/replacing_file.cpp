// Replacing a file by rename: a temporary file created exclusively beside
// the final name (a stale one of an earlier process with the same id is
// never reused), renamed over it in one step.
#include "platform/replacing_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

constexpr mode_t kNewFileMode = 0666;
// Names tried when earlier processes left their temporary files behind.
constexpr int kNameAttempts = 100;

std::string temporaryName(const std::string& finalPath, int attempt) {
    std::string name = finalPath + "." + std::to_string(getpid());
    if (attempt > 0) name += "-" + std::to_string(attempt);
    return name + ".tmp";
}

}  // namespace

ReplacingFile::ReplacingFile(std::string path) : finalPath(std::move(path)) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporaryName(finalPath, attempt);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd >= 0) {
            close(fd);
            temporary = name;
            return;
        }
        if (errno != EEXIST) break;
    }
    reason = std::strerror(errno);
}

ReplacingFile::~ReplacingFile() {
    if (!temporary.empty()) unlink(temporary.c_str());
}

bool ReplacingFile::replaceFinal() {
    if (temporary.empty()) return false;
    if (std::rename(temporary.c_str(), finalPath.c_str()) != 0) {
        reason = std::strerror(errno);
        unlink(temporary.c_str());
        temporary.clear();
        return false;
    }
    temporary.clear();
    return true;
}

}  // namespace platform
