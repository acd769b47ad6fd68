#include "bundle/BundleManifest.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <set>

using namespace VornSupport;

const char* const BundleManifest::kFileName = "bundle.manifest";

namespace {

const char kFormat[] = "kivo-bundle-manifest/1";
const size_t kMaxIdentity = 128;
// A manifest nests three deep; deeper text is refused before it is parsed.
const int kMaxDepth = 8;

bool tooDeep(const std::string& sText) {
    int nDepth = 0;
    bool bInString = false;
    bool bEscaped = false;
    for (const char c : sText) {
        if (bInString) {
            if (bEscaped) {
                bEscaped = false;
            } else if (c == '\\') {
                bEscaped = true;
            } else if (c == '"') {
                bInString = false;
            }
        } else if (c == '"') {
            bInString = true;
        } else if (c == '[' || c == '{') {
            if (++nDepth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --nDepth;
        }
    }
    return false;
}

bool validIdentity(const std::string& sIdentity) {
    if (sIdentity.empty() || sIdentity.size() > kMaxIdentity || sIdentity[0] == '.') return false;
    for (const char c : sIdentity) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' && c != ':')
            return false;
    }
    return true;
}

// A relative path whose every part is a name.
bool cleanRelativePath(const std::string& sPath) {
    if (sPath.empty() || sPath.size() > 4096) return false;
    size_t nStart = 0;
    for (;;) {
        const size_t nEnd = sPath.find('/', nStart);
        const std::string sPart =
            sPath.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
        if (sPart.empty() || sPart == "." || sPart == ".." || sPart.find('\0') != std::string::npos)
            return false;
        if (nEnd == std::string::npos) return true;
        nStart = nEnd + 1;
    }
}

bool lowerHex(const std::string& sText, size_t nLength) {
    if (sText.size() != nLength) return false;
    for (const char c : sText) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
    }
    return true;
}

std::optional<time_t> parseTime(const std::string& sText) {
    struct tm oTm {};
    const char* pszEnd = ::strptime(sText.c_str(), "%Y-%m-%dT%H:%M:%SZ", &oTm);
    if (pszEnd == nullptr || *pszEnd != '\0') return std::nullopt;
    const time_t nTime = ::timegm(&oTm);
    // strptime accepts fields out of range that timegm then carries over; only the exact form counts.
    if (BundleManifest::timeText(nTime) != sText) return std::nullopt;
    return nTime;
}

bool onlyKeys(const nlohmann::json& oObject, const std::set<std::string>& oAllowed, std::string& sUnknown) {
    for (auto it = oObject.begin(); it != oObject.end(); ++it) {
        if (oAllowed.count(it.key()) == 0) {
            sUnknown = it.key();
            return false;
        }
    }
    return true;
}

// One entry of the list of files; false, with sWhy saying what is wrong with it, for a bad one.
bool parseEntry(const nlohmann::json& oFile, BundleManifestEntry& oEntry, std::string& sWhy) {
    std::string sUnknown;
    if (!oFile.is_object() || !onlyKeys(oFile, {"path", "size", "sha256"}, sUnknown)) {
        sWhy = "each file must be an object with path, size and sha256";
        return false;
    }
    const auto path = oFile.find("path");
    const auto size = oFile.find("size");
    const auto sha256 = oFile.find("sha256");
    if (path == oFile.end() || !path->is_string() || !cleanRelativePath(path->get<std::string>())) {
        sWhy = "a file's path must be relative and stay inside the bundle";
        return false;
    }
    oEntry.sPath = path->get<std::string>();
    if (oEntry.sPath == BundleManifest::kFileName || oEntry.sPath == "bundle.jcat") {
        sWhy = "|" + oEntry.sPath + "| cannot be listed";
        return false;
    }
    if (size == oFile.end() || !size->is_number_unsigned()) {
        sWhy = "|" + oEntry.sPath + "| has no size";
        return false;
    }
    oEntry.nSize = size->get<uint64_t>();
    if (sha256 == oFile.end() || !sha256->is_string() || !lowerHex(sha256->get<std::string>(), 64)) {
        sWhy = "|" + oEntry.sPath + "| has no SHA-256 of 64 lower-case hex digits";
        return false;
    }
    oEntry.sSha256 = sha256->get<std::string>();
    return true;
}

}  // namespace

VornString BundleManifest::timeText(time_t nTime) {
    struct tm oTm {};
    char aText[32] = "";
    if (::gmtime_r(&nTime, &oTm) != nullptr) std::strftime(aText, sizeof aText, "%Y-%m-%dT%H:%M:%SZ", &oTm);
    return aText;
}

std::unique_ptr<BundleManifest> BundleManifest::parse(const std::string& sText, const VornString& sSigner,
                                                      VornString& sReason) {
    const auto fail = [&sReason](const std::string& sWhy) {
        sReason = "the manifest is malformed: " + sWhy;
        return nullptr;
    };
    if (sText.size() > kMaxSize) return fail("larger than " + std::to_string(kMaxSize) + " bytes");
    if (tooDeep(sText)) return fail("nested too deeply");
    const nlohmann::json oJson = nlohmann::json::parse(sText, nullptr, false);
    if (oJson.is_discarded()) return fail("not JSON");
    if (!oJson.is_object()) return fail("not a JSON object");
    std::string sUnknown;
    if (!onlyKeys(oJson, {"format", "identity", "version", "expires", "files"}, sUnknown)) {
        return fail("unknown key |" + sUnknown + "|");
    }
    const auto format = oJson.find("format");
    if (format == oJson.end() || !format->is_string() || format->get<std::string>() != kFormat) {
        return fail(std::string("format is not ") + kFormat);
    }
    std::unique_ptr<BundleManifest> pManifest(new BundleManifest);
    pManifest->m_sSigner = sSigner;
    const auto identity = oJson.find("identity");
    if (identity == oJson.end() || !identity->is_string() || !validIdentity(identity->get<std::string>())) {
        return fail("identity must be 1 to 128 letters, digits, '.', '_', '-' or ':', not starting with '.'");
    }
    pManifest->m_sIdentity = identity->get<std::string>();
    const auto version = oJson.find("version");
    if (version == oJson.end() || !version->is_number_unsigned()) {
        return fail("version must be a whole number of at least 0");
    }
    pManifest->m_nVersion = version->get<uint64_t>();
    const auto expires = oJson.find("expires");
    if (expires != oJson.end()) {
        const std::optional<time_t> nExpires =
            expires->is_string() ? parseTime(expires->get<std::string>()) : std::nullopt;
        if (!nExpires) return fail("expires must be a time such as 2027-06-30T00:00:00Z");
        pManifest->m_nExpires = nExpires;
    }
    const auto files = oJson.find("files");
    if (files == oJson.end() || !files->is_array()) return fail("files must be a list");
    for (const nlohmann::json& oFile : *files) {
        BundleManifestEntry oEntry;
        std::string sWhy;
        if (!parseEntry(oFile, oEntry, sWhy)) return fail(sWhy);
        if (!pManifest->m_oIndex.emplace(oEntry.sPath, pManifest->m_oEntries.size()).second) {
            return fail("|" + oEntry.sPath + "| is listed twice");
        }
        pManifest->m_oEntries.push_back(std::move(oEntry));
    }
    return pManifest;
}

const BundleManifestEntry* BundleManifest::entry(const VornString& sRelativePath) const {
    const auto it = m_oIndex.find(sRelativePath);
    return it == m_oIndex.end() ? nullptr : &m_oEntries[it->second];
}
