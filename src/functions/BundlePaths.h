#pragma once

// Fixed locations of the update operations.

// Base name of the update log of the running or last update, in UPDATE_LOG_DIRECTORY.
inline const char* const UPDATE_LOG_BASE_FILE_NAME = "BAUpdate";
// Directory of the running log and of the logs of finished updates (<update id>.xml).
inline const char* const UPDATE_LOG_DIRECTORY = "/var/log";
// Parent of the extraction directory of a zipped bundle.
inline const char* const BUNDLE_EXTRACT_PATH = "/var/tmp";
// Name template of that directory, appended to BUNDLE_EXTRACT_PATH.
inline const char* const DIR_TEMPLATE = "/zipXXXXXX";
