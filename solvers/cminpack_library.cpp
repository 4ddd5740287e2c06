// Loads libcminpack once and resolves hybrd in it.
#include "solvers/cminpack_library.h"

#include <dlfcn.h>

namespace {

// The run-time name of Debian's cminpack (package libcminpack1).
constexpr char CMINPACK_LIBRARY[] = "libcminpack.so.1";

}  // namespace

hybrd_function loadHybrd(std::string& reason) {
    static hybrd_function loaded = nullptr;
    if (loaded != nullptr) return loaded;
    void* library = dlopen(CMINPACK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        reason = text != nullptr ? text : CMINPACK_LIBRARY;
        return nullptr;
    }
    void* symbol = dlsym(library, "hybrd");
    if (symbol == nullptr) {
        const char* text = dlerror();
        reason = text != nullptr ? text : "hybrd not found in " + std::string(CMINPACK_LIBRARY);
        dlclose(library);
        return nullptr;
    }
    loaded = reinterpret_cast<hybrd_function>(symbol);
    return loaded;
}
