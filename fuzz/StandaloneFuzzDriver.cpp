// Runs a fuzz target without libFuzzer: every file named on the command line, or found directly in
// a directory named there, is passed once to LLVMFuzzerTestOneInput. Built with any compiler, so
// the committed corpus is replayed as an ordinary test on every build; a crash or sanitizer report
// fails it. Prints the inputs it ran.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

namespace {

bool isDirectory(const std::string& sPath) {
    struct stat oStat {};
    return ::stat(sPath.c_str(), &oStat) == 0 && S_ISDIR(oStat.st_mode);
}

// The regular files directly in sDirectory, sorted so that every run replays the same order.
std::vector<std::string> filesIn(const std::string& sDirectory) {
    std::vector<std::string> oFiles;
    DIR* pDir = ::opendir(sDirectory.c_str());
    if (pDir == nullptr) return oFiles;
    while (const struct dirent* pEntry = ::readdir(pDir)) {
        const std::string sPath = sDirectory + "/" + pEntry->d_name;
        struct stat oStat {};
        if (pEntry->d_name[0] != '.' && ::stat(sPath.c_str(), &oStat) == 0 && S_ISREG(oStat.st_mode)) {
            oFiles.push_back(sPath);
        }
    }
    ::closedir(pDir);
    std::sort(oFiles.begin(), oFiles.end());
    return oFiles;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> oInputs;
    for (int i = 1; i < argc; ++i) {
        if (isDirectory(argv[i])) {
            const std::vector<std::string> oFiles = filesIn(argv[i]);
            oInputs.insert(oInputs.end(), oFiles.begin(), oFiles.end());
        } else {
            oInputs.emplace_back(argv[i]);
        }
    }
    if (oInputs.empty()) {
        std::fprintf(stderr, "%s: no inputs to replay\n", argv[0]);
        return 1;
    }
    for (const std::string& sInput : oInputs) {
        std::ifstream oFile(sInput, std::ios::binary);
        if (!oFile) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], sInput.c_str());
            return 1;
        }
        const std::vector<char> oBytes((std::istreambuf_iterator<char>(oFile)),
                                       std::istreambuf_iterator<char>());
        std::printf("replaying %s (%zu bytes)\n", sInput.c_str(), oBytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(oBytes.data()), oBytes.size());
    }
    std::printf("replayed %zu inputs\n", oInputs.size());
    return 0;
}
