#pragma once

#include <string>

// The metrics file in a directory that node_exporter's textfile collector reads. The collector
// reads only names ending in ".prom", so the new text is written under a name that does not and
// then renamed over the file: a scrape sees the old or the new metrics, never half of them.
class MetricsTextFile {
public:
    static const char* const kFileName;
    static const char* const kTemporaryName;
    // The kivo.conf setting that names the directory.
    static const char* const kConfigKey;

    // Replaces kFileName in sDirectory by sText, mode 0644 (the collector does not run as root).
    // sDirectory must be an absolute path to a directory with no symbolic link anywhere on it; the
    // file is written through the opened directory, so a directory swapped for a link meanwhile
    // cannot lead the write elsewhere. Returns false after a level-2 record naming the directory
    // and the reason; never throws.
    static bool replace(const std::string& sDirectory, const std::string& sText);

    // The directory kivo.conf's metrics-dir names; "" when it names none or the file cannot be
    // trusted (every call is refused then).
    static std::string configuredDirectory();
};
