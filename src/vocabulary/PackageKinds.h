#pragma once

#include <string_view>

// The kinds of package a bundle holds; the library's table of them is package/PackageKinds.h.
enum class PackageKind { eXUP = 0, eMSP = 1, eMSI = 2, eGZ = 3, eRPM = 4 };

// The kind of a package: from its packageType when the bundle gives one, else from the suffix of
// its file name; a self-contained update package (XUP) when neither says otherwise. Both texts in
// lower case. Header only: the library and the launcher decide it the same way.
constexpr PackageKind packageKindOf(std::string_view sLowerName, std::string_view sLowerType) {
    if (!sLowerType.empty()) {
        if (sLowerType == "gz") return PackageKind::eGZ;
        if (sLowerType == "msi") return PackageKind::eMSI;
        if (sLowerType == "msp") return PackageKind::eMSP;
        if (sLowerType == "rpm") return PackageKind::eRPM;
        return PackageKind::eXUP;
    }
    const auto endsWith = [sLowerName](std::string_view sSuffix) {
        return sLowerName.size() >= sSuffix.size() &&
               sLowerName.substr(sLowerName.size() - sSuffix.size()) == sSuffix;
    };
    if (endsWith(".msp")) return PackageKind::eMSP;
    if (endsWith(".msi")) return PackageKind::eMSI;
    if (endsWith(".tar.gz")) return PackageKind::eGZ;
    if (endsWith(".rpm")) return PackageKind::eRPM;
    return PackageKind::eXUP;
}
