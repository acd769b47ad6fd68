#pragma once

#include <sys/types.h>

#include <string>

// The boot-time resume's process id on disk, for the boot-time script's status check: from
// construction to destruction the file names this process. It is replaced whole, so a reader never
// sees half an id. When it cannot be written the OS log says so and the resume runs anyway: the
// script then starts another one, which the update lock refuses.
class ResumePidFile {
public:
    // Writes the id of this process into sFileName.
    explicit ResumePidFile(std::string sFileName);
    // Removes the file when it still names this process.
    ~ResumePidFile();
    ResumePidFile(const ResumePidFile&) = delete;
    ResumePidFile& operator=(const ResumePidFile&) = delete;

    bool written() const { return m_bWritten; }

private:
    std::string m_sFileName;
    pid_t m_nPid;
    bool m_bWritten = false;
};
