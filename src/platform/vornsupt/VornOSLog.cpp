#include "vornsupt/VornOSLog.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "vornsupt/VornLogField.h"
#include "vornsupt/VornSystemModule.h"

namespace VornSupport {

namespace {

// sd-journal drops a record without error when this socket is missing, so it is looked for first.
bool journalListens() {
    struct stat oStat;
    return ::stat("/run/systemd/journal/socket", &oStat) == 0 && S_ISSOCK(oStat.st_mode);
}

}  // namespace

void VornOSLogWrite(int nPriority, const char* pszIdentifier, const VornString& sMessage,
                    const VornString& sSyslogText) {
    std::vector<std::string> oEntries = {"MESSAGE=" + sMessage, "PRIORITY=" + std::to_string(nPriority),
                                         std::string("SYSLOG_IDENTIFIER=") + pszIdentifier};
    for (const auto& oField : VornLogField::current()) oEntries.push_back(oField.first + "=" + oField.second);
    std::vector<struct iovec> oVector;
    oVector.reserve(oEntries.size());
    for (std::string& sEntry : oEntries) oVector.push_back({sEntry.data(), sEntry.size()});
    // No journal runs in many containers and under other init systems. libsystemd comes with the
    // system module, loaded by the first record for the journal only.
    if (journalListens()) {
        VornString sWhy;
        const KivoSystemApi* pSystem = systemModule(sWhy);
        if (pSystem != nullptr &&
            pSystem->journalSendv(oVector.data(), static_cast<int>(oVector.size())) >= 0)
            return;
    }
    syslog(LOG_USER | nPriority, "%s", sSyslogText.c_str());
}

}  // namespace VornSupport
