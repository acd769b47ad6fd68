#pragma once

// The update log's element and attribute names and the values its state attributes take, as the
// library writes them and the launcher reads them. Elements are found by path, never by position.
namespace kivo_log {

// Elements: the root, its children, and the children of BundleSettings and of Package.
inline constexpr char kRootElement[] = "BundleLog";
inline constexpr char kSMStatusElement[] = "SMStatus";
inline constexpr char kValidationElement[] = "Validation";
inline constexpr char kBundleSettingsElement[] = "BundleSettings";
inline constexpr char kBundleElement[] = "Bundle";
inline constexpr char kUserInfoElement[] = "UserInfo";
inline constexpr char kBundlePackageElement[] = "BundlePackage";
inline constexpr char kProgressElement[] = "Progress";
inline constexpr char kRebootCountElement[] = "rebootCount";
// In a validate answer only, for a bundle whose signed manifest passed its check.
inline constexpr char kSignedBundleElement[] = "SignedBundle";
inline constexpr char kPackageElement[] = "Package";
// Children of Package: Status first, ExeCmd second, then any number of PkgLog.
inline constexpr char kStatusElement[] = "Status";
inline constexpr char kExeCmdElement[] = "ExeCmd";
inline constexpr char kPackageLogElement[] = "PkgLog";

// Attributes of the root.
inline constexpr char kUpdateIdAttribute[] = "update-id";
inline constexpr char kDateTimeAttribute[] = "dateTime";
inline constexpr char kInstallParamsAttribute[] = "install-params";
// Of SMStatus: the status code, and its severity twice (state and status).
inline constexpr char kResultAttribute[] = "result";
inline constexpr char kStateAttribute[] = "state";
inline constexpr char kStatusAttribute[] = "status";
// Of BundleSettings and its children.
inline constexpr char kBundlePathAttribute[] = "bundle-path";
inline constexpr char kBundleAttribute[] = "bundle";
inline constexpr char kBundlePackageAttribute[] = "bundle-package";
inline constexpr char kLogTargetAttribute[] = "log-target";
// Internal: left out of the copies a caller gets (stable marks a log that may be copied as it is).
inline constexpr char kStableAttribute[] = "stable";
// Of Validation.
inline constexpr char kOsSupportedAttribute[] = "os-supported";
inline constexpr char kSystemSupportedAttribute[] = "system-supported";
// Of Progress and rebootCount.
inline constexpr char kValueAttribute[] = "value";
inline constexpr char kRebootCountAttribute[] = "rebootCount";
// Internal, of rebootCount: the boot the update rebooted from.
inline constexpr char kBootIdAttribute[] = "boot-id";
// Of Package, its Status (state, the result code, its severity as status) and its PkgLog.
inline constexpr char kReleaseIdAttribute[] = "releaseID";
inline constexpr char kPackageTypeAttribute[] = "packageType";
inline constexpr char kPathAttribute[] = "path";
inline constexpr char kCodeAttribute[] = "code";
inline constexpr char kOsErrorCodeAttribute[] = "osErrCode";
// Of SignedBundle: what the manifest says, who signed it, and the version of the same identity
// applied before (left out when none was).
inline constexpr char kIdentityAttribute[] = "identity";
inline constexpr char kVersionAttribute[] = "version";
inline constexpr char kSignerAttribute[] = "signer";
inline constexpr char kExpiresAttribute[] = "expires";
inline constexpr char kAppliedVersionAttribute[] = "applied-version";
// Of each Function element of the list-da-functions answer.
inline constexpr char kNameAttribute[] = "name";

// Values of a package Status's state.
inline constexpr char kStateInProgress[] = "in-progress";
inline constexpr char kStateComplete[] = "complete";
inline constexpr char kStateSkipped[] = "skipped";
inline constexpr char kStateMissing[] = "missing";
// Values of the boolean attributes.
inline constexpr char kTrue[] = "true";
inline constexpr char kFalse[] = "false";

}  // namespace kivo_log
