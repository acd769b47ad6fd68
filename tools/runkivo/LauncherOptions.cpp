#include "LauncherOptions.h"

#include <cstring>

namespace {

const char kModule[] = "kivo";

}  // namespace

LauncherOptions LauncherOptions::parse(int argc, char** argv) {
    LauncherOptions oOptions;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string sOption = argv[i];
        if (sOption == "--help" || sOption == "-h") {
            oOptions.m_bHelp = true;
        } else if (sOption == "--version") {
            oOptions.m_bVersion = true;
        } else if (sOption == "--pretty") {
            oOptions.m_bPretty = true;
        } else if (sOption == "--watch") {
            oOptions.m_bWatch = true;
        } else if (sOption == "--summary") {
            oOptions.m_bSummary = true;
        } else if (sOption == "--json") {
            oOptions.m_bJson = true;
        } else {
            throw UsageError("unknown option " + sOption);
        }
    }
    if (int(oOptions.m_bPretty) + int(oOptions.m_bSummary) + int(oOptions.m_bJson) > 1)
        throw UsageError("--pretty, --summary and --json exclude each other");
    if ((oOptions.m_bHelp || oOptions.m_bVersion) && i == argc) return oOptions;
    if (i == argc) throw UsageError("missing module name \"kivo\"");
    if (std::strcmp(argv[i], kModule) != 0) {
        throw UsageError(std::string("unknown module \"") + argv[i] + "\", expected \"kivo\"");
    }
    oOptions.m_oParameters = Parameters(std::vector<std::string>(argv + i + 1, argv + argc));
    if (oOptions.m_bWatch && oOptions.function() != "update" && oOptions.function() != "resume") {
        throw UsageError("--watch works with zetcmd=update and zetcmd=resume only");
    }
    return oOptions;
}
