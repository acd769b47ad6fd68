#include "functions/ResumeServiceScript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "package/ProcessRunner.h"
#include "sys/AtomicFileWriter.h"
#include "sys/ErrnoText.h"
#include "sys/Paths.h"
#include "vocabulary/Locations.h"
#include "vornsupt/VornLogging.h"

using namespace VornSupport;

const char* const ResumeServiceScript::kServiceName = "qsm_ux_bundleapp";
const char* const ResumeServiceScript::kScriptFileName = "/etc/init.d/qsm_ux_bundleapp";
const char* const ResumeServiceScript::kChkconfigProgram = "/sbin/chkconfig";
const char* const ResumeServiceScript::kUpdateRcdProgram = "/usr/sbin/update-rc.d";
const char* const ResumeServiceScript::kSystemctlProgram = "/bin/systemctl";

namespace {

// Build settings of the installed product (system variant).
const char* const kInstallRoot = KIVO_SERVICE_INSTALL_ROOT;
const char* const kProductLibraryDir = KIVO_SERVICE_LIBRARY_DIR;

const char* const kScriptTempFileName = "/etc/init.d/.qsm_ux_bundleapp.tmp";

const char* const kHeader =
    "#!/bin/sh \n"
    "###############################################################################\n"
    "#\n"
    "#  chkconfig: 2345 99 01\n"
    "#  description: Systems management support for applying updates.\n"
    "#\n"
    "### BEGIN INIT INFO\n"
    "# Provides: qsm_ux_bundleapp\n"
    "# Required-Start: $local_fs $remote_fs\n"
    "# Required-Stop: $local_fs $remote_fs\n"
    "# Default-Start: 2 3 4 5\n"
    "# Default-Stop: 0 1 6\n"
    "# Short-Description: QSM UX Bundle Applicator\n"
    "# Description: Systems management support for applying updates.\n"
    "### END INIT INFO\n"
    "#\n"
    "###############################################################################\n"
    "\n";

// Running means: the pid file the resume keeps names a live process of the program. Any other
// process of that name (a progress call, a poll) does not count.
const char* const kDaemonStatus =
    "DaemonStatus()\n"
    "{\n"
    "\tDAEMON=${1##*/}\n"
    "\tif [ -z \"${DAEMON}\" ]; then\n"
    "\t\treturn 1\n"
    "\tfi\n"
    "\tif [ -f ${PROGRAM_PID_FILE} ]; then\n"
    "\t\tread -r PID < ${PROGRAM_PID_FILE}\n"
    "\t\tif [ -n \"${PID}\" ] && [ \"/proc/${PID}/exe\" -ef \"$1\" ]; then\n"
    "\t\t\techo \"${DAEMON} (pid ${PID}) is running \"\n"
    "\t\t\treturn 0\n"
    "\t\tfi\n"
    "\t\techo \"${DAEMON} is dead and /var/run pid file exists \"\n"
    "\t\treturn 1\n"
    "\tfi\n"
    "\tif [ -f /var/lock/subsys/${DAEMON} ]; then\n"
    "\t\techo \"${DAEMON} is dead and /var/lock lock file exists \"\n"
    "\t\treturn 2\n"
    "\tfi\n"
    "\techo \"${DAEMON} is stopped \"\n"
    "\treturn 3\n"
    "}\n"
    "\n";

const char* const kFunctionLibrary =
    "if [ -f /lib/lsb/init-functions ]; then\n"
    "\t. /lib/lsb/init-functions\n"
    "\talias START_DAEMON=start_daemon\n"
    "elif [ -f /etc/init.d/functions ]; then\n"
    "\t. /etc/init.d/functions\n"
    "\talias START_DAEMON=daemon\n"
    "elif [ -f /etc/rc.d/init.d/functions ]; then\n"
    "\t. /etc/rc.d/init.d/functions\n"
    "\talias START_DAEMON=daemon\n"
    "else\n"
    "\texit 0\n"
    "fi\n"
    "export PROGRAM_NAME='QSM UX Bundle Applicator'\n"
    "\n";

const char* const kAssignments =
    "PROGRAM_DAEMON=${PROGRAM_PATH}/${PROGRAM_BIN}\n"
    "PROGRAM_LOCK_FILE=/var/lock/subsys/${PROGRAM_BIN}\n";

const char* const kStartHead =
    "start()\n"
    "{\n"
    "\tDaemonStatus ${PROGRAM_DAEMON} >/dev/null\n"
    "\tif [ $? -eq 0 ]; then\n"
    "\t\techo -n ${PROGRAM_NAME} is already started\n"
    "\t\treturn 0\n"
    "\tfi\n"
    "\tif [ ! -r ${PROGRAM_DAEMON} ]; then\n"
    "\t\treturn 0\n"
    "\tfi\n"
    "\techo -n \"Starting ${PROGRAM_NAME}: \"\n";

const char* const kStartTail =
    "\tRETVAL=$?\n"
    "\techo\n"
    "\tif [ $RETVAL -eq 0 ] && [ -d ${PROGRAM_LOCK_FILE%/*} ]; then\n"
    "\t\ttouch ${PROGRAM_LOCK_FILE}\n"
    "\tfi\n"
    "\treturn $RETVAL\n"
    "}\n"
    "\n";

const char* const kRest =
    "stop()\n"
    "{\n"
    "\tDaemonStatus ${PROGRAM_DAEMON} >/dev/null\n"
    "\tif [ $? -eq 3 ]; then\n"
    "\t\techo -n ${PROGRAM_NAME} is already stopped\n"
    "\t\treturn 0\n"
    "\tfi\n"
    "\techo -n \"Shutting down ${PROGRAM_NAME}: \"\n"
    "\tkillproc -p ${PROGRAM_PID_FILE} ${PROGRAM_DAEMON}\n"
    "\tRETVAL=$?\n"
    "\techo\n"
    "\t[ $RETVAL -eq 0 ] && rm -f ${PROGRAM_LOCK_FILE}\n"
    "\treturn $RETVAL\n"
    "}\n"
    "\n"
    "restart()\n"
    "{\n"
    "\tstop\n"
    "\tstart\n"
    "}\n"
    "\n"
    "reload()\n"
    "{\n"
    "\tstop\n"
    "\tstart\n"
    "}\n"
    "\n"
    "rhstatus()\n"
    "{\n"
    "\tDaemonStatus ${PROGRAM_DAEMON}\n"
    "}\n"
    "\n"
    "case \"$1\" in\n"
    "\tstart)\n"
    "\t\tstart\n"
    "\t\t;;\n"
    "\tstop)\n"
    "\t\tstop\n"
    "\t\t;;\n"
    "\trestart)\n"
    "\t\trestart\n"
    "\t\t;;\n"
    "\treload)\n"
    "\t\treload\n"
    "\t\t;;\n"
    "\tstatus)\n"
    "\t\trhstatus\n"
    "\t\t;;\n"
    "\t*)\n"
    "\t\techo \"Usage: $0 {start|stop|restart|status|condrestart}\"\n"
    "\t\texit 1\n"
    "esac\n"
    "exit $?\n";

// A path as one shell word: as it is when it holds only characters the shell takes literally,
// single-quoted otherwise.
VornString shellWord(const VornString& sPath) {
    if (!sPath.empty() &&
        sPath.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-,:@%") ==
            VornString::npos) {
        return sPath;
    }
    VornString sQuoted = "'";
    for (char c : sPath) {
        if (c == '\'') {
            sQuoted += "'\\''";
        } else {
            sQuoted += c;
        }
    }
    return sQuoted + "'";
}

VornString withTrailingSlash(const VornString& sPath) {
    return !sPath.empty() && sPath.back() == '/' ? sPath : sPath + "/";
}

// Writes the script next to its final name and renames it into place: the init system never sees
// a half-written script.
bool writeScriptAtomically(const VornString& sText) {
    sys::AtomicFileWriter oScript(ResumeServiceScript::kScriptFileName, 0500, kScriptTempFileName);
    const bool bOpened = oScript.open();
    if (!bOpened && oScript.failedStep() == sys::AtomicFileWriter::Step::eCreate) {
        VLOG(1) << "ResumeServiceScript::install: cannot create |" << kScriptTempFileName << "|, "
                << sys::errnoMessage(oScript.error());
        return false;
    }
    if (!bOpened || !oScript.write(sText) || !oScript.commit()) {
        VLOG(1) << "ResumeServiceScript::install: cannot write |" << ResumeServiceScript::kScriptFileName
                << "|, errno = " << oScript.error();
        return false;
    }
    return true;
}

bool haveChkconfig() { return ::access(ResumeServiceScript::kChkconfigProgram, X_OK) == 0; }

// As systemd itself tells that it is the running service manager.
bool systemdRuns() {
    struct stat oStat;
    return ::lstat("/run/systemd/system", &oStat) == 0 && S_ISDIR(oStat.st_mode);
}

void runRegistration(const char* pszProgram, const std::vector<VornString>& oArgs) {
    ProcessRunner oProgram(pszProgram, oArgs);
    oProgram.run();
    VLOG(4) << "ResumeServiceScript: " << oArgs[0] << " " << oArgs.back() << ": " << oProgram.describe();
}

}  // namespace

VornString ResumeServiceScript::text(const VornString& sProgramPath) {
    VornString sText = kHeader;
    sText += kDaemonStatus;
    sText += kFunctionLibrary;
    const bool bLauncher = sProgramPath.find("runkivo") != VornString::npos;
    // An empty element in LD_LIBRARY_PATH would put the current directory on the search path.
    if (bLauncher) {
        sText += "export PROGRAM_PATH=" + shellWord(sys::parentDirectory(sProgramPath)) + "\n";
        sText += "export PROGRAM_BIN=runkivo\n";
        sText += "export LD_LIBRARY_PATH=${LD_LIBRARY_PATH:+$LD_LIBRARY_PATH:}$PROGRAM_PATH \n";
    } else {
        const VornString sRoot = withTrailingSlash(kInstallRoot);
        const VornString sLib64 = sRoot + "lib64/";
        sText += "export INSTALL_ROOT=" + shellWord(sRoot) + " \n";
        sText += "export PROGRAM_PATH=$INSTALL_ROOT/bin\n";
        sText += "export PROGRAM_BIN=zetupdate\n";
        sText += "export LD_LIBRARY_PATH=${LD_LIBRARY_PATH:+$LD_LIBRARY_PATH:}" + shellWord(sLib64) + ":" +
                 shellWord(withTrailingSlash(sLib64 + kProductLibraryDir)) + "\n";
    }
    sText += "\n";
    sText += kAssignments;
    sText += "PROGRAM_PID_FILE=" + VornString(kResumePidFileName) + "\n";
    sText += "RETVAL=0\n\n";
    sText += kStartHead;
    sText += bLauncher ? "\tSTART_DAEMON ${PROGRAM_DAEMON} kivo zetcmd=resume\n"
                       : "\tSTART_DAEMON ${PROGRAM_DAEMON} system resume\n";
    sText += kStartTail;
    sText += kRest;
    sText += "\n";
    return sText;
}

void ResumeServiceScript::install(const VornString& sProgramPath) {
    KIVO_ENTER_METHOD();
    struct stat oExisting;
    const bool bRegistered = ::lstat(kScriptFileName, &oExisting) == 0;
    if (!writeScriptAtomically(text(sProgramPath))) return;
    struct stat oStat;
    if (::stat(kScriptFileName, &oStat) != 0) {
        VLOG(1) << "UpdateFunctionBase::installService: could not install service";
        return;
    }
    ::chmod(kScriptFileName, 0500);
    // The script of this update is registered already: once per update is enough.
    if (bRegistered) return;
    if (haveChkconfig()) {
        runRegistration(kChkconfigProgram, {"chkconfig", "--add", kServiceName});
    } else {
        runRegistration(kUpdateRcdProgram, {"update-rc.d", kServiceName, "defaults"});
    }
}

void ResumeServiceScript::remove() {
    KIVO_ENTER_METHOD();
    struct stat oStat;
    if (::lstat(kScriptFileName, &oStat) != 0) return;
    // Under systemd the script is also a generated unit, which stays loaded with nothing behind it
    // (NeedDaemonReload) unless systemd reloads after the script has gone. update-rc.d removes the
    // links of a deleted script and reloads systemd itself, so it comes after the deletion;
    // chkconfig reads the script, so it comes before, and the reload is ours.
    const bool bChkconfig = haveChkconfig();
    if (bChkconfig) runRegistration(kChkconfigProgram, {"chkconfig", "--del", kServiceName});
    if (::unlink(kScriptFileName) != 0) {
        const int nErr = errno;
        VLOG(1) << "ResumeServiceScript::remove: cannot delete |" << kScriptFileName << "|, errno = " << nErr;
    }
    if (!bChkconfig) {
        runRegistration(kUpdateRcdProgram, {"update-rc.d", "-f", kServiceName, "remove"});
    } else if (systemdRuns()) {
        runRegistration(kSystemctlProgram, {"systemctl", "daemon-reload"});
    }
}
