#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace bundle_test {

using kivo_test::LogCapture;
using kivo_test::TempDir;

inline void writeText(const std::string& sPath, const std::string& sText) {
    std::ofstream oOut(sPath, std::ios::trunc);
    oOut << sText;
    if (!oOut) throw std::runtime_error("cannot write " + sPath);
}

inline std::string readText(const std::string& sPath) {
    std::ifstream oIn(sPath);
    std::ostringstream oText;
    oText << oIn.rdbuf();
    return oText.str();
}

}  // namespace bundle_test
