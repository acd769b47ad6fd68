#include "functions/MetricsTextFile.h"

#include <cerrno>

#include "sys/AtomicFileWriter.h"
#include "sys/ConfigFile.h"
#include "sys/ErrnoText.h"
#include "sys/ScopedFd.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

const char* const MetricsTextFile::kFileName = "kivo.prom";
const char* const MetricsTextFile::kTemporaryName = ".kivo.prom.tmp";
const char* const MetricsTextFile::kConfigKey = "metrics-dir";

bool MetricsTextFile::replace(const std::string& sDirectory, const std::string& sText) {
    const sys::ScopedFd oDirectory = sys::ScopedFd::openDirectoryWithoutLinks(sDirectory);
    if (!oDirectory.valid()) {
        const int nErr = errno;
        VLOG(2) << "MetricsTextFile::replace: cannot open the metrics directory |" << sDirectory << "| "
                << "(an absolute path to a directory, without symbolic links), " << sys::errnoMessage(nErr);
        return false;
    }
    sys::AtomicFileWriter oWriter(oDirectory.get(), kFileName, 0644, kTemporaryName);
    if (!oWriter.open() || !oWriter.write(sText) || !oWriter.commit()) {
        VLOG(2) << "MetricsTextFile::replace: cannot write |" << kFileName << "| in |" << sDirectory << "|, "
                << sys::errnoMessage(oWriter.error());
        return false;
    }
    VLOG(4) << "MetricsTextFile::replace: wrote |" << kFileName << "| in |" << sDirectory << "|";
    return true;
}

std::string MetricsTextFile::configuredDirectory() {
    return sys::readConfigFile().value(kConfigKey).value_or(std::string());
}
