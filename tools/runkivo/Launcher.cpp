#include "Launcher.h"

#include <syslog.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <ostream>

#include "AnswerDocument.h"
#include "AnswerStatus.h"
#include "BootStart.h"
#include "HelpText.h"
#include "History.h"
#include "JsonView.h"
#include "KivoLibrary.h"
#include "LauncherOptions.h"
#include "ParameterCheck.h"
#include "ProgressWatcher.h"
#include "ResumePidFile.h"
#include "ShutdownSignals.h"
#include "SummaryTable.h"
#include "UpdateLogView.h"
#include "VerifyReport.h"
#include "vocabulary/Locations.h"

int Launcher::run(const LauncherOptions& oOptions) {
    if (oOptions.version()) {
        m_oOut << "runkivo " << KIVO_VERSION << "\n";
        return kExitSuccess;
    }
    if (oOptions.help()) return help();
    if (oOptions.historyCommand() == "history") return History::list(oOptions, m_oOut, m_oErr);
    if (oOptions.historyCommand() == "show")
        return History::show(oOptions, oOptions.historyEntry(), m_oOut, m_oErr);
    Parameters oParameters = oOptions.parameters();
    // Tells the boot-time script that its resume runs, until the call has ended.
    std::optional<ResumePidFile> oPidFile;
    if (BootStart::recognise(oOptions)) {
        if (!BootStart::detach(m_oErr)) return kExitSuccess;
        m_bBackground = true;
        oPidFile.emplace(kResumePidFileName);
        BootStart::addDiagnostics(oParameters);
    }
    for (const std::string& sMistake : ParameterCheck::mistakes(oOptions.parameters())) complain(sMistake);
    return call(oOptions, oParameters);
}

int Launcher::help() {
    m_oOut << HelpText::text();
    try {
        const std::string sPath = KivoLibrary::locate();
        const KivoLibrary oLibrary(sPath);
        m_oOut << "\nThis launcher uses " << sPath << "\nwith the functions:";
        for (const std::string& sName : oLibrary.functionNames()) m_oOut << " " << sName;
        m_oOut << " list-da-functions\n";
    } catch (const std::exception& e) {
        m_oErr << "runkivo: cannot list the functions: " << e.what() << "\n";
        return kExitLauncher;
    }
    return kExitSuccess;
}

int Launcher::call(const LauncherOptions& oOptions, const Parameters& oParameters) {
    // An update that restarts the machine answers while the shutdown already stops every process.
    ShutdownSignals::holdUntilExit();
    // The answer is read where the library holds it: the library stays loaded until it goes.
    std::optional<KivoLibrary> oLibrary;
    std::optional<KivoLibrary::Answer> oAnswerText;
    try {
        oLibrary.emplace(KivoLibrary::locate());
        oAnswerText = send(*oLibrary, oOptions, oParameters);
    } catch (const std::exception& e) {
        complain(e.what());
        return kExitLauncher;
    }
    if (!oAnswerText) {
        complain("no answer from libkivo");
        return kExitNoAnswer;
    }
    const std::string_view sAnswer = oAnswerText->text();
    if (!m_bBackground && !oOptions.summary() && !oOptions.json() && !oOptions.pretty() &&
        !oOptions.verify()) {
        // The answer is printed as it came: only its status is read, without a document. Text
        // this reading cannot take is read as a document below. A status that exits with success
        // ends the reading: a malformed rest would exit with success too (not an update log).
        const AnswerStatus oStatus(sAnswer, [](std::optional<int> nStatus) {
            return ExitStatus::forAnswer(true, nStatus) == kExitSuccess;
        });
        if (oStatus.wellFormed()) {
            printText(sAnswer);
            return ExitStatus::forAnswer(oStatus.isUpdateLog(), oStatus.status());
        }
    }
    const AnswerDocument oAnswer(sAnswer);
    const LauncherExit eExit = ExitStatus::forAnswer(UpdateLogView(oAnswer));
    print(oOptions, sAnswer, oAnswer);
    if (m_bBackground) {
        const UpdateLogView oLog(oAnswer);
        ::syslog(eExit == kExitSuccess ? LOG_NOTICE : LOG_ERR, "%s answered status %d (%s): %s",
                 oOptions.function().c_str(), oLog.status().value_or(-1), ExitStatus::meaning(eExit),
                 oLog.statusMessage().empty() ? "no message" : oLog.statusMessage().c_str());
    }
    return eExit;
}

std::optional<KivoLibrary::Answer> Launcher::send(const KivoLibrary& oLibrary,
                                                  const LauncherOptions& oOptions,
                                                  const Parameters& oParameters) {
    if (!oOptions.watch()) return oLibrary.call(oParameters.texts());
    // The watcher ends before the answer is printed.
    ProgressWatcher oWatcher(oLibrary, m_oErr, ::isatty(STDERR_FILENO) == 1);
    oWatcher.start();
    std::optional<KivoLibrary::Answer> oAnswer = oLibrary.call(oParameters.texts());
    oWatcher.stop();
    return oAnswer;
}

void Launcher::print(const LauncherOptions& oOptions, std::string_view sText, const AnswerDocument& oAnswer) {
    // An answer that is not XML is printed as it is, whatever the options.
    if (oAnswer.root() != nullptr && oOptions.summary()) {
        m_oOut << SummaryTable::format(oAnswer);
    } else if (oAnswer.root() != nullptr && oOptions.json()) {
        m_oOut << JsonView::format(oAnswer);
    } else if (oAnswer.root() != nullptr && oOptions.pretty()) {
        m_oOut << oAnswer.indented();
    } else if (oAnswer.root() != nullptr && oOptions.verify()) {
        m_oOut << VerifyReport::format(oAnswer);
    } else {
        printText(sText);
    }
}

void Launcher::printText(std::string_view sText) {
    m_oOut << sText;
    if (sText.back() != '\n') m_oOut << '\n';
}

void Launcher::complain(const std::string& sMessage) {
    m_oErr << "runkivo: " << sMessage << "\n";
    if (m_bBackground) ::syslog(LOG_ERR, "%s", sMessage.c_str());
}
