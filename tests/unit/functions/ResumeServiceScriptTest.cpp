#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "functions/ResumeServiceScript.h"
#include "support/TempDir.h"
#include "unit/functions/TestFiles.h"

namespace {

std::vector<std::string> lines(const std::string& sText) {
    std::vector<std::string> oLines;
    std::istringstream oIn(sText);
    std::string sLine;
    while (std::getline(oIn, sLine)) {
        const size_t nStart = sLine.find_first_not_of(" \t");
        oLines.push_back(nStart == std::string::npos ? std::string() : sLine.substr(nStart));
    }
    return oLines;
}

bool hasLine(const std::string& sText, const std::string& sLine) {
    for (const std::string& s : lines(sText)) {
        if (s == sLine) return true;
    }
    return false;
}

TEST(ResumeServiceScriptTest, HeaderIsTheFixedInitInfoBlock) {
    const std::string sText = ResumeServiceScript::text("/usr/bin/agent");
    const std::string sRule(79, '#');
    const std::vector<std::string> oExpected = {
        "#!/bin/sh ",
        sRule,
        "#",
        "#  chkconfig: 2345 99 01",
        "#  description: Systems management support for applying updates.",
        "#",
        "### BEGIN INIT INFO",
        "# Provides: qsm_ux_bundleapp",
        "# Required-Start: $local_fs $remote_fs",
        "# Required-Stop: $local_fs $remote_fs",
        "# Default-Start: 2 3 4 5",
        "# Default-Stop: 0 1 6",
        "# Short-Description: QSM UX Bundle Applicator",
        "# Description: Systems management support for applying updates.",
        "### END INIT INFO",
        "#",
        sRule,
        "",
    };
    std::vector<std::string> oLines;
    std::istringstream oIn(sText);
    std::string sLine;
    while (oLines.size() < oExpected.size() && std::getline(oIn, sLine)) oLines.push_back(sLine);
    EXPECT_EQ(oExpected, oLines);
    // Only the header carries comments.
    size_t nComments = 0;
    for (const std::string& s : lines(sText)) nComments += !s.empty() && s[0] == '#' ? 1 : 0;
    EXPECT_EQ(oExpected.size() - 1, nComments);
    ASSERT_GE(sText.size(), 2u);
    EXPECT_EQ("?\n\n", "?" + sText.substr(sText.size() - 2)) << "ends with one more newline";
}

TEST(ResumeServiceScriptTest, SystemVariantStartsInstalledProgram) {
    const std::string sText = ResumeServiceScript::text("/usr/libexec/agent/agentd");
    EXPECT_TRUE(hasLine(sText, "export INSTALL_ROOT=/opt/kivo/ "));
    EXPECT_TRUE(hasLine(sText, "export PROGRAM_PATH=$INSTALL_ROOT/bin"));
    EXPECT_TRUE(hasLine(sText, "export PROGRAM_BIN=zetupdate"));
    EXPECT_TRUE(hasLine(
        sText,
        "export "
        "LD_LIBRARY_PATH=${LD_LIBRARY_PATH:+$LD_LIBRARY_PATH:}/opt/kivo/lib64/:/opt/kivo/lib64/kivo/"));
    EXPECT_TRUE(hasLine(sText, "START_DAEMON ${PROGRAM_DAEMON} system resume"));
    EXPECT_EQ(std::string::npos, sText.find("zetcmd=resume"));
    EXPECT_EQ(sText, ResumeServiceScript::text(""));
}

TEST(ResumeServiceScriptTest, LauncherVariantUsesLauncherDirectory) {
    struct Case {
        const char* pszProgram;
        const char* pszPathLine;
    };
    const Case aCases[] = {
        {"/opt/x/bin/runkivo", "export PROGRAM_PATH=/opt/x/bin"},
        {"/runkivo", "export PROGRAM_PATH=/"},
        {"/media/usb/Update Set/runkivo", "export PROGRAM_PATH='/media/usb/Update Set'"},
        {"/tmp/it's $(here)/runkivo", "export PROGRAM_PATH='/tmp/it'\\''s $(here)'"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.pszProgram);
        const std::string sText = ResumeServiceScript::text(oCase.pszProgram);
        EXPECT_TRUE(hasLine(sText, oCase.pszPathLine));
        EXPECT_TRUE(hasLine(sText, "export PROGRAM_BIN=runkivo"));
        EXPECT_TRUE(
            hasLine(sText, "export LD_LIBRARY_PATH=${LD_LIBRARY_PATH:+$LD_LIBRARY_PATH:}$PROGRAM_PATH "));
        EXPECT_TRUE(hasLine(sText, "START_DAEMON ${PROGRAM_DAEMON} kivo zetcmd=resume"));
        EXPECT_EQ(std::string::npos, sText.find("INSTALL_ROOT"));
    }
}

TEST(ResumeServiceScriptTest, BodyCarriesStartStopAndDispatch) {
    const std::string sText = ResumeServiceScript::text("/opt/x/bin/runkivo");
    const char* const aLines[] = {
        "DAEMON=${1##*/}",
        "read -r PID < ${PROGRAM_PID_FILE}",
        "if [ -n \"${PID}\" ] && [ \"/proc/${PID}/exe\" -ef \"$1\" ]; then",
        "echo \"${DAEMON} (pid ${PID}) is running \"",
        "echo \"${DAEMON} is dead and /var/run pid file exists \"",
        "echo \"${DAEMON} is dead and /var/lock lock file exists \"",
        "echo \"${DAEMON} is stopped \"",
        "alias START_DAEMON=start_daemon",
        "alias START_DAEMON=daemon",
        "export PROGRAM_NAME='QSM UX Bundle Applicator'",
        "PROGRAM_DAEMON=${PROGRAM_PATH}/${PROGRAM_BIN}",
        "PROGRAM_LOCK_FILE=/var/lock/subsys/${PROGRAM_BIN}",
        "PROGRAM_PID_FILE=/var/run/qsm_ux_bundleapp.pid",
        "RETVAL=0",
        "DaemonStatus ${PROGRAM_DAEMON} >/dev/null",
        "echo -n ${PROGRAM_NAME} is already started",
        "echo -n \"Starting ${PROGRAM_NAME}: \"",
        "if [ $RETVAL -eq 0 ] && [ -d ${PROGRAM_LOCK_FILE%/*} ]; then",
        "touch ${PROGRAM_LOCK_FILE}",
        "echo -n ${PROGRAM_NAME} is already stopped",
        "echo -n \"Shutting down ${PROGRAM_NAME}: \"",
        "killproc -p ${PROGRAM_PID_FILE} ${PROGRAM_DAEMON}",
        "[ $RETVAL -eq 0 ] && rm -f ${PROGRAM_LOCK_FILE}",
        "case \"$1\" in",
        "echo \"Usage: $0 {start|stop|restart|status|condrestart}\"",
        "exit $?",
    };
    for (const char* pszLine : aLines) EXPECT_TRUE(hasLine(sText, pszLine)) << pszLine;
    // Whether the resume runs is never guessed from process names: any runkivo would match.
    EXPECT_EQ(std::string::npos, sText.find("pidof"));
}

// The script runs as root at boot: it must parse, and shellcheck must find no error in it.
TEST(ResumeServiceScriptTest, BothVariantsPassShellChecks) {
    kivo_test::TempDir oDir("script");
    const char* const aPrograms[] = {"/opt/x/bin/runkivo", "/usr/sbin/agentd",
                                     "/media/usb/Update Set/runkivo"};
    const bool bShellcheck = runShell("command -v shellcheck >/dev/null 2>&1") == 0;
    int nIndex = 0;
    for (const char* pszProgram : aPrograms) {
        SCOPED_TRACE(pszProgram);
        const std::string sFile = oDir.path() + "/script" + std::to_string(nIndex++);
        writeFile(sFile, ResumeServiceScript::text(pszProgram), 0500);
        EXPECT_EQ(0, runShell("sh -n " + shellQuote(sFile)));
        if (bShellcheck) {
            EXPECT_EQ(0, runShell("shellcheck -s sh -S error " + shellQuote(sFile)));
        }
    }
    if (!bShellcheck) std::cerr << "shellcheck is not installed; only sh -n was run\n";
}

}  // namespace
