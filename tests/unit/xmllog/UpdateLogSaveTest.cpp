// Saves that reuse what did not change must write exactly what a whole serialisation writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "unit/xmllog/XmllogTestSupport.h"
#include "xmllog/AtomicXMLSave.h"
#include "xmllog/BAXMLDoc.h"
#include "xmllog/BAXMLPackageNode.h"

using xmllogtest::readFile;
using xmllogtest::TempDir;
using xmllogtest::writeFile;

namespace {

ino_t inodeOf(const std::string& sPath) {
    struct stat oStat {};
    return ::stat(sPath.c_str(), &oStat) == 0 ? oStat.st_ino : 0;
}

class UpdateLogSaveTest : public ::testing::Test {
protected:
    // Saves oDoc and compares the file with a whole serialisation of the same document.
    void expectWholeSerialisation(BAXMLDoc& oDoc, const std::string& sStep) {
        ASSERT_EQ(0, oDoc.save()) << sStep;
        ASSERT_TRUE(saveXMLDocAtomically(oDoc.document(), m_sWhole)) << sStep;
        EXPECT_EQ(readFile(m_sWhole), readFile(oDoc.fileName())) << sStep;
    }

    TempDir m_oDir;
    const std::string m_sLog = m_oDir / "BAUpdate.xml";
    const std::string m_sWhole = m_oDir / "whole.xml";
    const std::string m_sPackageLog = m_oDir / "XUP.log";
};

TEST_F(UpdateLogSaveTest, EverySaveHoldsTheBytesOfAWholeSerialisation) {
    writeFile(m_sPackageLog, "caf\xC3\xA9 <done> & \"ok\"\r\nline two\n");
    BAXMLDoc oDoc(m_sLog, false);
    oDoc.init(true);
    std::vector<BAXMLPackageNodeAutoPtr> oPackages;
    const auto fStart = [&](const char* pszId) {
        const std::string sPath = std::string("/b/") + pszId + ".BIN";
        oPackages.push_back(oDoc.createPackage(pszId, sPath, sPath + " -q", "LWXP", "", eNotSpecified));
    };
    struct Step {
        const char* pszName;
        std::function<void()> fChange;
    } const aSteps[] = {
        {"settings",
         [&] {
             oDoc.bundlePath("/b");
             oDoc.UserInfo("adm\xC3\xAEn");
             oDoc.stable(false);
             oDoc.progressPercent(0);
         }},
        {"first package starts", [&] { fStart("R1"); }},
        {"first package ends",
         [&] {
             oPackages[0]->setComplete(0, m_sPackageLog, "", kIntNotSet);
             oDoc.progressPercent(50);
             oDoc.SMStatus(0);
         }},
        {"second package starts", [&] { fStart("R2"); }},
        {"second package ends", [&] { oPackages[1]->setComplete(2, m_sPackageLog, "prefix", 5); }},
        {"nothing changed", [] {}},
        {"another capture on a finished entry",
         [&] { oPackages[0]->setPackageLog(0, m_sPackageLog, "again", 7); }},
        {"first package again after a reboot", [&] { oPackages[0]->setStatus(4); }},
        {"first package restarted", [&] { oPackages[0]->restartInProgress("/b/R1.BIN -q -f"); }},
        {"missing and skipped entries",
         [&] {
             oDoc.createMissingPackage("R3", "/b/R3.BIN", "LWXP", "", eTrue);
             oDoc.createSkippedPackage("R4", "/b/R4.msi", "MSI", "p=1", eFalse, "skipped: MSI");
         }},
        {"an entry changed through the element setter",
         [&] {
             BAAnyXMLDoc::setStringAttribute(oDoc.getFirstNode("/BundleLog/Package/Status"), "code", "9");
         }},
        // Entries that stay unchanged for a save are written as one run; a change inside the run
        // and entries after it must still give the whole serialisation.
        {"fifth package starts", [&] { fStart("R5"); }},
        {"fifth package ends", [&] { oPackages[2]->setComplete(0, m_sPackageLog, "", kIntNotSet); }},
        {"sixth package starts", [&] { fStart("R6"); }},
        {"sixth package ends", [&] { oPackages[3]->setComplete(0, m_sPackageLog, "", kIntNotSet); }},
        {"seventh package starts", [&] { fStart("R7"); }},
        {"seventh package ends", [&] { oPackages[4]->setComplete(1, m_sPackageLog, "", kIntNotSet); }},
        {"an entry inside the run changes", [&] { oPackages[3]->setStatus(4); }},
        {"eighth package starts", [&] { fStart("R8"); }},
        {"eighth package ends", [&] { oPackages[5]->setComplete(0, m_sPackageLog, "", kIntNotSet); }},
        {"nothing changed after the run formed again", [] {}},
        {"reboot count and end of the update",
         [&] {
             oDoc.rebootCount(1);
             oDoc.stable(true);
             oDoc.progressPercent(100);
             oDoc.SMStatus(3073);
         }},
    };
    for (const Step& oStep : aSteps) {
        oStep.fChange();
        expectWholeSerialisation(oDoc, oStep.pszName);
    }

    // The same for a log read back from its file, as resume does.
    BAXMLDoc oLoaded(m_sLog, true);
    expectWholeSerialisation(oLoaded, "loaded");
    BAXMLPackageNode(oLoaded, oLoaded.getFirstNode("/BundleLog/Package"))
        .setComplete(0, m_sPackageLog, "", 0);
    expectWholeSerialisation(oLoaded, "loaded and changed");
}

TEST_F(UpdateLogSaveTest, UnchangedLogIsNotWrittenAgainWhileItsFileIsThere) {
    BAXMLDoc oDoc(m_sLog, false);
    oDoc.init(true);
    oDoc.createPackage("R1", "/b/R1.BIN", "/b/R1.BIN -q", "LWXP", "", eNotSpecified);
    ASSERT_EQ(0, oDoc.save());
    const ino_t nFirst = inodeOf(m_sLog);
    ASSERT_EQ(0, oDoc.save());
    EXPECT_EQ(nFirst, inodeOf(m_sLog)) << "identical save skipped";

    oDoc.progressPercent(10);
    ASSERT_EQ(0, oDoc.save());
    EXPECT_NE(nFirst, inodeOf(m_sLog)) << "a change is a new file";

    ASSERT_EQ(0, ::unlink(m_sLog.c_str()));
    expectWholeSerialisation(oDoc, "file removed by someone else");
}

// A long package log is not held in memory after its save but copied from the file written then;
// a file that is no longer that one makes the save serialise the entry again.
TEST_F(UpdateLogSaveTest, LongEntriesCopiedFromTheLastFileGiveTheWholeSerialisation) {
    std::string sLong;
    while (sLong.size() < 3 * 1024 * 1024) sLong += "caf\xC3\xA9 <step> & done\r\n";
    writeFile(m_sPackageLog, sLong);
    BAXMLDoc oDoc(m_sLog, false);
    oDoc.init(true);
    BAXMLPackageNodeAutoPtr pLong =
        oDoc.createPackage("R1", "/b/R1.BIN", "/b/R1.BIN -q", "LWXP", "", eNotSpecified);
    pLong->setComplete(0, m_sPackageLog, "", kIntNotSet);
    expectWholeSerialisation(oDoc, "long entry written");

    struct Step {
        const char* pszName;
        std::function<void()> fChange;
    } const aSteps[] = {
        {"another entry after it",
         [&] { oDoc.createPackage("R2", "/b/R2.BIN", "/b/R2.BIN -q", "", "", eTrue); }},
        {"an entry before it changes", [&] { oDoc.progressPercent(40); }},
        {"its file rewritten by someone else, same size",
         [&] {
             std::string sText = readFile(m_sLog);
             sText[sText.size() / 2] = sText[sText.size() / 2] == 'a' ? 'b' : 'a';
             writeFile(m_sLog, sText);
             oDoc.progressPercent(60);
         }},
        {"its file removed", [&] { ASSERT_EQ(0, ::unlink(m_sLog.c_str())); }},
        {"the long entry itself changes", [&] { pLong->setStatus(2); }},
        {"nothing changed", [] {}},
    };
    for (const Step& oStep : aSteps) {
        oStep.fChange();
        expectWholeSerialisation(oDoc, oStep.pszName);
    }
    // Saved under another name, as a finished log is, and back.
    const std::string sKept = m_oDir / "kept.xml";
    ASSERT_TRUE(oDoc.saveTo(sKept, true) == 0);
    oDoc.progressPercent(80);
    expectWholeSerialisation(oDoc, "after a save elsewhere");
}

}  // namespace
