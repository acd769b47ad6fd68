#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "BundleTestSupport.h"
#include "bundle/CSMBIOSInventory.h"
#include "bundle/SMBIOSStructureWalk.h"
#include "bundle/SMBIOSTable.h"
#include "bundle/SMBIOSTableReader.h"
#include "fixtures/smbios/SMBIOSImageBuilder.h"

using namespace smbios_fixture;
using bundle_test::LogCapture;
using bundle_test::TempDir;

namespace {

// Sources pointing into a scratch directory: mem.img as the memory device, no SMBIOS device,
// dmi/ as the kernel's tables directory (created empty).
struct Machine {
    TempDir oDir{"smbios"};
    SMBIOSSources oSources;
    Machine() {
        oSources.sMemoryDevice = oDir / "mem.img";
        oSources.sSMBIOSDevice = oDir / "smbios-device";
        oSources.sDmiTablesDir = oDir / "dmi";
        std::filesystem::create_directory(oSources.sDmiTablesDir);
    }
    void memory(const MemoryImage& oImage) { oImage.write(oSources.sMemoryDevice); }
    void dmi(const Bytes& oEntry, const Bytes& oTable) {
        writeDmiTables(oSources.sDmiTablesDir, oEntry, oTable);
    }
};

// A machine whose only source is the kernel's copy of exactly this table: the reader then holds
// it in a buffer of exactly its size, so any read past the end is caught by the sanitizer.
SMBIOSTable loadTable(Machine& oMachine, const Bytes& oTable) {
    oMachine.dmi(entryPoint3(3, 4, 0, static_cast<uint32_t>(oTable.size())), oTable);
    SMBIOSTable oLoaded;
    SMBIOSTableReader(oMachine.oSources).read(oLoaded);
    return oLoaded;
}

// String nString of instance nInstance of type nType; nullptr when the walk does not find it.
const char* stringOf(const SMBIOSTable& oTable, int nType, int nInstance, int nString) {
    SMBIOSStructureWalk::Structure oFound;
    if (!SMBIOSStructureWalk(oTable).find(nType, nInstance, oFound)) return nullptr;
    return oFound.string(nString);
}

MemoryImage imageWithTable(const Bytes& oEntryPoint, uint32_t nEntryAddress, const Bytes& oTable) {
    MemoryImage oImage;
    oImage.place(nEntryAddress, oEntryPoint);
    oImage.place(kTableAddress, oTable);
    return oImage;
}

uint16_t size16(const Bytes& o) { return static_cast<uint16_t>(o.size()); }

}  // namespace

TEST(CSMBIOSInventory, LocatesEntryPointInBiosArea) {
    const Bytes oVorn = serverTable("Vorn System", true, 0x8C, 0);
    const Bytes oOther = serverTable("Acme Computing", true, 0x8C, 0);
    struct Case {
        const char* pszName;
        std::function<MemoryImage()> fnImage;
        bool bFound;
        const char* pszVersion;
        uint16_t nSystemId;
    };
    const Case aCases[] = {
        {"2.x entry point at 0xF0000",
         [&] { return imageWithTable(entryPoint2(2, 8, kTableAddress, size16(oVorn)), 0xF0000, oVorn); },
         true, "2.8", 140},
        {"3.x entry point",
         [&] { return imageWithTable(entryPoint3(3, 2, kTableAddress, size16(oVorn)), 0xF8000, oVorn); },
         true, "3.2", 140},
        {"3.x below 2.x: the lower one wins",
         [&] {
             MemoryImage o = imageWithTable(entryPoint3(3, 3, kTableAddress, size16(oVorn)), 0xF0010, oVorn);
             o.place(0xF0100, entryPoint2(2, 7, 0x90000, size16(oOther)));
             return o.place(0x90000, oOther);
         },
         true, "3.3", 140},
        {"2.x below 3.x: the lower one wins",
         [&] {
             MemoryImage o = imageWithTable(entryPoint2(2, 7, kTableAddress, size16(oVorn)), 0xF0010, oVorn);
             o.place(0xF0100, entryPoint3(3, 3, 0x90000, size16(oOther)));
             return o.place(0x90000, oOther);
         },
         true, "2.7", 140},
        {"zero entry point length skips the checksum",
         [&] {
             return imageWithTable(entryPoint2(2, 6, kTableAddress, size16(oVorn), true, 0), 0xF0000, oVorn);
         },
         true, "2.6", 140},
        {"bad 2.x checksum",
         [&] {
             return imageWithTable(entryPoint2(2, 8, kTableAddress, size16(oVorn), true), 0xF0000, oVorn);
         },
         false, "2.8", 0},
        {"bad 3.x checksum",
         [&] {
             return imageWithTable(entryPoint3(3, 2, kTableAddress, size16(oVorn), true), 0xF0000, oVorn);
         },
         false, "3.2", 0},
        {"bad checksum ends the search although a good one follows",
         [&] {
             MemoryImage o =
                 imageWithTable(entryPoint2(2, 8, kTableAddress, size16(oVorn), true), 0xF0000, oVorn);
             return o.place(0xF0100, entryPoint3(3, 2, kTableAddress, size16(oVorn)));
         },
         false, "2.8", 0},
        {"no anchor", [&] { return MemoryImage().place(kTableAddress, oVorn); }, false, "0.0", 0},
        {"anchor off the 8-byte grid",
         [&] { return imageWithTable(entryPoint2(2, 8, kTableAddress, size16(oVorn)), 0xF0004, oVorn); },
         false, "0.0", 0},
        {"entry point running past the BIOS area",
         [&] {
             const Bytes oEntry = entryPoint2(2, 8, kTableAddress, size16(oVorn));
             return imageWithTable(Bytes(oEntry.begin(), oEntry.begin() + 16), 0xFFFF0, oVorn);
         },
         false, "2.8", 0},
        {"checksum length past the BIOS area",
         [&] {
             return imageWithTable(entryPoint3(3, 2, kTableAddress, size16(oVorn), false, 0xFF), 0xFFF08,
                                   oVorn);
         },
         false, "3.2", 0},
        {"3.x table address beyond any file offset",
         [&] {
             return imageWithTable(entryPoint3(3, 2, 0xFFFFFFFFFFFFF000ULL, size16(oVorn)), 0xF0000, oVorn);
         },
         false, "3.2", 0},
        {"table beyond the end of the image",
         [&] { return imageWithTable(entryPoint3(3, 2, 0x200000, size16(oVorn)), 0xF0000, oVorn); }, false,
         "3.2", 0},
        {"table length running past the image",
         [&] { return imageWithTable(entryPoint3(3, 2, 0xFF000, 0x10000), 0xF0000, oVorn); }, false, "3.2",
         0},
        {"empty table", [&] { return imageWithTable(entryPoint2(2, 8, kTableAddress, 0), 0xF0000, oVorn); },
         false, "2.8", 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Machine oMachine;
        oMachine.memory(c.fnImage());
        CSMBIOSInventory oInventory(oMachine.oSources);
        EXPECT_EQ(c.bFound, oInventory.Initialize());
        EXPECT_EQ(c.pszVersion, oInventory.GetSMBIOSVersion());
        EXPECT_EQ(c.nSystemId, oInventory.GetSystemIDInteger());
        EXPECT_TRUE(oInventory.FreeRawBIOSTable());
        EXPECT_EQ(0, oInventory.GetSystemIDInteger());
    }
}

TEST(CSMBIOSInventory, SystemIdentifierFromStructure208OrLegacyMemory) {
    struct Case {
        const char* pszName;
        Bytes oTable;
        uint8_t nLegacyByte;
        uint16_t nLegacyWord;
        uint16_t nExpected;
    };
    const Case aCases[] = {
        {"byte form", serverTable("Vorn System", true, 0x8C, 0x1111), 0, 0, 140},
        {"word form", serverTable("Vorn System", true, 0xFE, 0x04D3), 0, 0, 1235},
        {"another maker's OEM string", serverTable("Acme Computing", true, 0x8C, 0), 0x42, 0, 0},
        {"OEM name compared exactly", serverTable("vorn system", true, 0x8C, 0), 0, 0, 0},
        {"OEM name must be string 1",
         concat({oemStrings({"Acme", "Vorn System"}), vendorSystemId(0x8C, 0), endOfTable()}), 0, 0, 0},
        {"no 208: legacy byte", serverTable("Vorn System", false, 0, 0), 0x42, 0x9999, 0x42},
        {"no 208: legacy byte 0xFE sends to the word", serverTable("Vorn System", false, 0, 0), 0xFE, 0x0A1B,
         0x0A1B},
        {"no 208: legacy byte 0 sends to the word", serverTable("Vorn System", false, 0, 0), 0, 0x0A1C,
         0x0A1C},
        {"208 too short for the byte",
         concat({oemStrings({"Vorn System"}), structure(208, {1, 2}, {}), endOfTable()}), 0x42, 0, 0},
        {"208 too short for the word",
         concat({oemStrings({"Vorn System"}), structure(208, {0, 0, 0xFE, 0, 0xD3}, {}), endOfTable()}), 0x42,
         0, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Machine oMachine;
        oMachine.memory(imageWithTable(entryPoint2(2, 8, kTableAddress, size16(c.oTable)), 0xF0000, c.oTable)
                            .legacyId(c.nLegacyByte, c.nLegacyWord));
        CSMBIOSInventory oInventory(oMachine.oSources);
        ASSERT_TRUE(oInventory.Initialize());
        EXPECT_EQ(c.nExpected, oInventory.GetSystemIDInteger());
    }
}

TEST(CSMBIOSInventory, WithoutTableIdentifierIsZeroButLegacyMemoryStillReads) {
    Machine oMachine;
    oMachine.memory(MemoryImage().legacyId(0x42, 0));
    CSMBIOSInventory oInventory(oMachine.oSources);
    EXPECT_FALSE(oInventory.Initialize());
    EXPECT_EQ(0, oInventory.GetSystemIDInteger());
    unsigned char nByte = 0;
    EXPECT_TRUE(SMBIOSTableReader(oMachine.oSources).readPhysicalMemory(0xFE845, 1, &nByte));
    EXPECT_EQ(0x42, nByte);
}

TEST(SMBIOSStructureWalk, ReadsStringsOfStructures) {
    Machine oMachine;
    const Bytes oTable =
        concat({biosInformation("Vorn Firmware", "2.17.1"), systemInformation("PowerBlade R750", "7XK2Q93"),
                structure(1, {0, 0, 0, 2}, {"second instance", "SN2"}),
                oemStrings({"Vorn System", "5[0000]", "26[1]"}), structure(200, {0, 2}, {"only one"}),
                endOfTable()});
    const SMBIOSTable oLoaded = loadTable(oMachine, oTable);
    struct Case {
        int nType, nInstance, nString;
        const char* pszText;  // nullptr: the structure is not found
    };
    const Case aCases[] = {
        {0, 0, 1, "Vorn Firmware"},
        {0, 0, 2, "2.17.1"},
        {1, 0, 1, "PowerBlade R750"},
        {1, 0, 2, "7XK2Q93"},
        {1, 1, 2, "SN2"},  // second instance of type 1
        {1, 1, 0, ""},     // string number 0: no string
        {200, 0, 2, ""},   // a structure with one string
        {11, 0, 3, "26[1]"},
        {11, 0, 4, ""},        // beyond the OEM strings
        {1, 2, 1, nullptr},    // no third instance
        {127, 0, 0, nullptr},  // the end marker is never found
        {3, 0, 1, nullptr},    // absent type
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE("type " + std::to_string(c.nType) + " instance " + std::to_string(c.nInstance) +
                     " string " + std::to_string(c.nString));
        const char* pszText = stringOf(oLoaded, c.nType, c.nInstance, c.nString);
        if (c.pszText == nullptr) {
            EXPECT_EQ(nullptr, pszText);
        } else {
            EXPECT_STREQ(c.pszText, pszText);
        }
    }
    SMBIOSStructureWalk::Structure oFound;
    EXPECT_FALSE(SMBIOSStructureWalk(SMBIOSTable()).find(0, 0, oFound)) << "no table, no structure";
}

TEST(SMBIOSStructureWalk, HostileTablesEndTheWalkAsNotFound) {
    const Bytes oOem = oemStrings({"Vorn System"});
    struct Case {
        const char* pszName;
        Bytes oTable;
        bool bOemFound;
    };
    Bytes oLongFormatted = oOem;
    oLongFormatted[1] = 0xF0;
    Bytes oUnterminated = oOem;
    oUnterminated.pop_back();
    const Case aCases[] = {
        {"well formed", concat({oOem, endOfTable()}), true},
        {"no end marker", oOem, true},
        {"formatted length past the end", oLongFormatted, false},
        {"formatted length ending at the table end", Bytes(oOem.begin(), oOem.begin() + 5), false},
        {"string set without its final NUL", oUnterminated, false},
        {"string set cut in the middle", Bytes(oOem.begin(), oOem.begin() + 9), false},
        {"formatted length 3 before it", concat({Bytes{200, 3, 0, 0, 0, 0}, oOem}), false},
        {"formatted length 0 before it", concat({Bytes{200, 0, 0, 0}, oOem}), false},
        {"lone type byte", Bytes{11}, false},
        {"end marker before it", concat({endOfTable(), oOem}), false},
        {"only zeros", Bytes(64, 0), false},
        {"only 0xFF", Bytes(64, 0xFF), false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Machine oMachine;
        const SMBIOSTable oLoaded = loadTable(oMachine, c.oTable);
        const char* pszOem = stringOf(oLoaded, 11, 0, 1);
        EXPECT_EQ(c.bOemFound, pszOem != nullptr);
        if (pszOem != nullptr) {
            EXPECT_STREQ("Vorn System", pszOem);
        }
        EXPECT_EQ(nullptr, stringOf(oLoaded, 208, 0, 1));
        int nCount = 0;
        EXPECT_FALSE(SMBIOSStructureWalk(oLoaded).forEach([&](const SMBIOSStructureWalk::Structure&) {
            ++nCount;
            return false;
        }));
        EXPECT_EQ(c.bOemFound ? 1 : 0, nCount);
    }
}

TEST(CSMBIOSInventory, FallsBackToKernelTablesAndLogsTheSource) {
    const Bytes oTable = serverTable("Vorn System", true, 0xFE, 0x04D3);
    struct Case {
        const char* pszName;
        bool bMemory;  // an image without entry point at the memory device
        bool bDmi;
        bool bFound;
        const char* pszSource;
    };
    const Case aCases[] = {
        {"memory device missing", false, true, true, "dmi|"},
        {"memory device without entry point", true, true, true, "dmi|"},
        {"nothing anywhere", true, false, false, nullptr},
        {"memory device missing, no kernel tables", false, false, false, nullptr},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Machine oMachine;
        if (c.bMemory) oMachine.memory(MemoryImage().place(kTableAddress, oTable));
        if (c.bDmi) oMachine.dmi(entryPoint2(2, 8, 0, size16(oTable)), oTable);
        LogCapture oLog;
        CSMBIOSInventory oInventory(oMachine.oSources);
        EXPECT_EQ(c.bFound, oInventory.Initialize());
        EXPECT_EQ(c.bFound ? 1235 : 0, oInventory.GetSystemIDInteger());
        const auto oLines = oLog.startingWith("CSMBIOSInventory::FetchRawBIOSTableLinux: ");
        ASSERT_EQ(1u, oLines.size());
        if (c.bFound) {
            EXPECT_NE(std::string::npos,
                      oLines[0].find("read from |" + oMachine.oDir.path() + "/" + c.pszSource))
                << oLines[0];
        } else {
            EXPECT_NE(std::string::npos, oLines[0].find("no SMBIOS table found")) << oLines[0];
        }
    }
}

TEST(CSMBIOSInventory, MemoryDeviceIsPreferredAndItsSourceLogged) {
    Machine oMachine;
    const Bytes oVorn = serverTable("Vorn System", true, 0x8C, 0);
    oMachine.memory(imageWithTable(entryPoint2(2, 8, kTableAddress, size16(oVorn)), 0xF0000, oVorn));
    const Bytes oOther = serverTable("Vorn System", true, 0x10, 0);
    oMachine.dmi(entryPoint2(2, 8, 0, size16(oOther)), oOther);
    LogCapture oLog;
    CSMBIOSInventory oInventory(oMachine.oSources);
    ASSERT_TRUE(oInventory.Initialize());
    EXPECT_EQ(140, oInventory.GetSystemIDInteger());
    EXPECT_TRUE(oLog.contains(4, "read from |" + oMachine.oSources.sMemoryDevice + "|"));
}

TEST(CSMBIOSInventory, KernelTablesAreCheckedLikeMemory) {
    const Bytes oTable = serverTable("Vorn System", true, 0x8C, 0);
    struct Case {
        const char* pszName;
        Bytes oEntry;
        bool bFound;
    };
    const Case aCases[] = {
        {"good 3.x", entryPoint3(3, 0, 0, static_cast<uint32_t>(oTable.size())), true},
        {"bad checksum", entryPoint3(3, 0, 0, static_cast<uint32_t>(oTable.size()), true), false},
        {"no anchor", Bytes(24, 0), false},
        {"truncated entry point", Bytes{'_', 'S', 'M', '_', 0, 0x1F}, false},
        {"table length cutting the table short", entryPoint2(2, 8, 0, 20), false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Machine oMachine;
        oMachine.dmi(c.oEntry, oTable);
        CSMBIOSInventory oInventory(oMachine.oSources);
        oInventory.Initialize();
        EXPECT_EQ(c.bFound ? 140 : 0, oInventory.GetSystemIDInteger());
    }
}

TEST(CSMBIOSInventory, SMBIOSDeviceHoldsEntryPointThenTable) {
    Machine oMachine;
    const Bytes oTable = serverTable("Vorn System", true, 0xFE, 0x04D3);
    writeFile(oMachine.oSources.sSMBIOSDevice, concat({entryPoint2(2, 4, 0, size16(oTable)), oTable}));
    CSMBIOSInventory oInventory(oMachine.oSources);
    ASSERT_TRUE(oInventory.Initialize());
    EXPECT_EQ("2.4", oInventory.GetSMBIOSVersion());
    EXPECT_EQ(1235, oInventory.GetSystemIDInteger());
    ASSERT_TRUE(oInventory.Initialize()) << "loading again replaces the held table";
    EXPECT_EQ(1235, oInventory.GetSystemIDInteger());
}

TEST(SMBIOSTableReader, ReadsOfPhysicalMemoryStayInOnePageOfTheImage) {
    Machine oMachine;
    MemoryImage oImage;
    oImage.place(0xFFFFE, {0xAB, 0xCD});
    oMachine.memory(oImage);
    const SMBIOSTableReader oReader(oMachine.oSources);
    unsigned char aBuffer[4] = {0};
    EXPECT_TRUE(oReader.readPhysicalMemory(0xFFFFE, 2, aBuffer));
    EXPECT_EQ(0xAB, aBuffer[0]);
    EXPECT_EQ(0xCD, aBuffer[1]);
    EXPECT_FALSE(oReader.readPhysicalMemory(0xFFFFE, 4, aBuffer)) << "crosses a page";
    EXPECT_FALSE(oReader.readPhysicalMemory(0x100000, 1, aBuffer)) << "past the image";
    EXPECT_FALSE(oReader.readPhysicalMemory(~0UL - 1, 1, aBuffer)) << "no such file offset";
}
