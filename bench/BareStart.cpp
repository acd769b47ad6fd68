// The least a launcher's start can cost here: a process that loads libxml2 with dlopen, looks up
// one function and calls it, then exits. bench/run sets runkivo's start beside it.

#include <dlfcn.h>

#include <cstdio>

int main() {
    void* hLibrary = ::dlopen(KIVO_LIBXML2_FILE, RTLD_NOW | RTLD_LOCAL);
    if (hLibrary == nullptr) {
        std::fprintf(stderr, "kivo_bench_bare_start: %s\n", ::dlerror());
        return 1;
    }
    using CheckVersion = void (*)(int);
    const auto pCheck = reinterpret_cast<CheckVersion>(::dlsym(hLibrary, "xmlCheckVersion"));
    if (pCheck == nullptr) return 1;
    pCheck(20900);
    ::dlclose(hLibrary);
    return 0;
}
