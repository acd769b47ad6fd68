#pragma once

#include <libxml/tree.h>

#include "vornsupt/VornString.h"
#include "xmllog/BAAnyXMLDoc.h"

// What an update log records about how the update was started and whether the bundle applies:
// the BundleSettings flags and texts (with Bundle, UserInfo and BundlePackage below it), the
// update id and install parameters on the root, and Validation. The part of BAXMLDoc that reads
// and writes them.
//
// Readers documented "propagates" throw the missing-element or missing-attribute VornException
// (code 0) of BAAnyXMLDoc; the others return their default. Writers create the elements they need
// and never save; callers save. libxml2 allocation failures throw VornException with code 272.
class UpdateLogSettings : public BAAnyXMLDoc {
public:
    // BundleSettings flags; propagate.
    bool autoReboot() const;
    bool force() const;
    bool ignore() const;
    bool clearpackage() const;
    bool notify() const;
    bool continueOnFailure() const;
    bool updateonly() const;
    bool preinstallenv() const;
    // Whether the bundle's signatures are checked (require-signed on BundleSettings); false when
    // never set, so logs of unsigned updates carry no such attribute.
    bool requireSigned() const;
    // Whether a signed bundle older than the version applied before may run (allow-older on
    // BundleSettings); false when never set, so other logs carry no such attribute.
    bool allowOlder() const;
    // Validation flags; propagate.
    bool systemSupported() const;
    bool OSSupported() const;
    // BundleSettings bundle-path; propagates.
    VornSupport::VornString bundlePath() const;
    // Texts with the default "".
    VornSupport::VornString updateId() const;
    VornSupport::VornString installParams() const;
    VornSupport::VornString logTarget() const;
    VornSupport::VornString bundleName() const;
    VornSupport::VornString relocationFile() const;
    VornSupport::VornString UserInfo() const;
    VornSupport::VornString bundlePackage() const;

    void updateId(const VornSupport::VornString& sValue);
    void installParams(const VornSupport::VornString& sValue);
    void autoReboot(bool bValue);
    void force(bool bValue);
    void clearpackage(bool bValue);
    void notify(bool bValue);
    void ignore(bool bValue);
    void continueOnFailure(bool bValue);
    void preinstallenv(bool bValue);
    void updateonly(bool bValue);
    void requireSigned(bool bValue);
    void allowOlder(bool bValue);
    void logTarget(const VornSupport::VornString& sValue);
    void bundlePath(const VornSupport::VornString& sValue);
    void bundleName(const VornSupport::VornString& sValue);
    void relocationFile(const VornSupport::VornString& sValue);
    void UserInfo(const VornSupport::VornString& sValue);
    void bundlePackage(const VornSupport::VornString& sValue);
    void systemSupported(bool bValue);
    void OSSupported(bool bValue);

protected:
    UpdateLogSettings();
    UpdateLogSettings(const VornSupport::VornString& sFileName, bool bLoad);
    ~UpdateLogSettings();
    UpdateLogSettings(const UpdateLogSettings&) = delete;
    UpdateLogSettings& operator=(const UpdateLogSettings&) = delete;

    void addValidationNode();
    void addBundleSettingsNode();
    void addBundleSettingsBundleNode();
    // BundleSettings, created when missing, gets the attribute.
    void setBundleSettingsFlag(const char* pszName, bool bValue);
    void setBundleSettingsText(const char* pszName, const VornSupport::VornString& sValue);
    // A BundleSettings flag that the log carries only once it was set true: false when absent;
    // setting false writes it only when it is there already.
    bool optionalFlag(const char* pszName) const;
    void optionalFlag(const char* pszName, bool bValue);
    xmlNodePtr rootNode() const;
    VornSupport::VornString textOrDefault(const char* pszXPath, const char* pszName) const;
    // True when the first element at pszXPath carries the attribute.
    bool hasAttribute(const char* pszXPath, const char* pszName) const;
};
