/*
 * Turns the command line into a LauncherOptions or throws UsageError. parse() takes the leading
 * options, then the next word picks the path: history or show, verify, or the module word with its
 * parameters. The first two paths hand takeOption to a helper, so options behind their words set
 * the same flags as options before them; behind the module word nothing is read as an option.
 */
#include "LauncherOptions.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kModule[] = "kivo";
const char kHistory[] = "history";
const char kShow[] = "show";
const char kVerify[] = "verify";
// Who asks, for the validate call of runkivo verify.
const char kVerifyUser[] = "runkivo verify";

// history [OPTION...] or show ID [OPTION...]: options may also follow the word.
template <class TakeOption>
void parseHistoryCommand(LauncherOptions& oOptions, int argc, char** argv, const TakeOption& takeOption) {
    // The caller passes argv from the command word on, so index 0 is the word and its arguments
    // start at 1.
    const std::string sWord = argv[0];
    std::string sEntry;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            takeOption(argv[i]);
        } else if (sWord == kShow && sEntry.empty()) {
            sEntry = argv[i];
        } else {
            throw UsageError("unexpected argument \"" + std::string(argv[i]) + "\" after " + sWord);
        }
    }
    // An empty argument leaves sEntry empty, so show "" ends here too.
    if (sWord == kShow && sEntry.empty())
        throw UsageError("show needs an update id or an entry of runkivo history");
    // Checked after the loop because --watch may stand before or behind the word.
    if (oOptions.watch()) throw UsageError("--watch works with zetcmd=update and zetcmd=resume only");
    oOptions.setHistoryCommand(sWord, sEntry);
}

// verify DIR [FILE] [OPTION...]: the words after the options, then the validate call's parameters.
template <class TakeOption>
Parameters parseVerifyCommand(int argc, char** argv, const TakeOption& takeOption) {
    std::vector<std::string> oWords;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            takeOption(argv[i]);
        } else if (oWords.size() < 2) {
            oWords.emplace_back(argv[i]);
        } else {
            throw UsageError("unexpected argument \"" + std::string(argv[i]) + "\" after verify");
        }
    }
    if (oWords.empty()) throw UsageError("verify needs a bundle directory");
    std::string sDirectory = oWords[0];
    // Called in /srv, "out/b1" becomes "/srv/out/b1"; "." and ".." are not resolved. An empty word
    // counts as relative and gives the current directory with a slash.
    if (sDirectory[0] != '/') {
        // The library takes the bundle path as it is; the caller meant it from here.
        char aCwd[4096];
        // Also fails when the path does not fit into aCwd.
        if (::getcwd(aCwd, sizeof aCwd) == nullptr) throw UsageError("the current directory is unknown");
        sDirectory = std::string(aCwd) + "/" + sDirectory;
    }
    return Parameters({"zetcmd=validate", "bundlepath=" + sDirectory,
                       "bundle=" + (oWords.size() > 1 ? oWords[1] : std::string("bundle.xml")),
                       std::string("zetusrinfo=") + kVerifyUser, "requiresigned=true"});
}

}  // namespace

LauncherOptions LauncherOptions::parse(int argc, char** argv) {
    LauncherOptions oOptions;
    // Being defined inside a member, the lambda may set the private flags, which the helpers
    // outside the class cannot do themselves.
    const auto takeOption = [&oOptions](const std::string& sOption) {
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
    };
    // Counts flags, not arguments: --json twice counts 1 and passes, --json with --pretty counts 2
    // and throws. It runs again after each helper, since options behind the word can add a second
    // view.
    const auto checkViews = [&oOptions] {
        if (int(oOptions.m_bPretty) + int(oOptions.m_bSummary) + int(oOptions.m_bJson) > 1)
            throw UsageError("--pretty, --summary and --json exclude each other");
    };
    int i = 1;
    // Stops at the first argument that does not begin with "-", leaving i at the command word, or
    // at argc when there is none.
    for (; i < argc && argv[i][0] == '-'; ++i) takeOption(argv[i]);
    checkViews();
    if (i < argc && (std::strcmp(argv[i], kHistory) == 0 || std::strcmp(argv[i], kShow) == 0)) {
        parseHistoryCommand(oOptions, argc - i, argv + i, takeOption);
        checkViews();
        return oOptions;
    }
    if (i < argc && std::strcmp(argv[i], kVerify) == 0) {
        oOptions.m_oParameters = parseVerifyCommand(argc - i, argv + i, takeOption);
        oOptions.m_bVerify = true;
        checkViews();
        // This path returns before the function check at the end, so --watch has to be refused
        // here.
        if (oOptions.m_bWatch) throw UsageError("--watch works with zetcmd=update and zetcmd=resume only");
        return oOptions;
    }
    // Help and version need no module word, but only if nothing follows them; otherwise the next
    // word is still checked.
    if ((oOptions.m_bHelp || oOptions.m_bVersion) && i == argc) return oOptions;
    if (i == argc) throw UsageError("missing module name \"kivo\"");
    if (std::strcmp(argv[i], kModule) != 0) {
        throw UsageError(std::string("unknown module \"") + argv[i] + "\", expected \"kivo\"");
    }
    oOptions.m_oParameters = Parameters(std::vector<std::string>(argv + i + 1, argv + argc));
    // Must come after m_oParameters is set, because function() reads zetcmd from it; without
    // zetcmd it gives "" and --watch is refused.
    if (oOptions.m_bWatch && oOptions.function() != "update" && oOptions.function() != "resume") {
        throw UsageError("--watch works with zetcmd=update and zetcmd=resume only");
    }
    return oOptions;
}
