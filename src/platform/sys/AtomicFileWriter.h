#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace sys {

// Replaces one file so that a reader or a crash sees either the old file or the whole new one:
// the new text goes to a temporary file in the same directory, which commit() flushes to disk,
// renames over the target and whose directory it then flushes.
//
// The temporary file is removed when the writer is destroyed without a successful commit(); it
// stays behind only when the process dies in between. A symbolic link at the target is replaced,
// never followed. Not copyable.
class AtomicFileWriter {
public:
    // The step that failed; error() holds its errno.
    enum class Step { eNone, eCreate, eAttributes, eWrite, eFlush, eRename };

    // The name of the temporary file of the first constructor, in the target's directory, is this
    // prefix and kTemporaryRandomLength letters or digits, unique in the directory. It does not grow
    // with the target's name, so it fits wherever that name fits.
    static constexpr const char kTemporaryPrefix[] = ".kivo.tmp.";
    static constexpr size_t kTemporaryRandomLength = 6;

    // A writer for sTarget whose new file gets the permission bits and, where allowed, the owner of
    // the regular file it replaces, or mode 0600 when there is none. Its temporary file is named as
    // kTemporaryPrefix says.
    explicit AtomicFileWriter(std::string sTarget);
    // A writer for sTarget whose new file always gets nMode; its temporary file is the fixed name
    // sTemporary in the same directory (a file left there by an earlier run is replaced).
    AtomicFileWriter(std::string sTarget, mode_t nMode, std::string sTemporary);
    // As the constructor above, with sTarget and sTemporary names in the directory open as
    // hDirectory, which the caller keeps open while the writer lives: every step works through
    // that descriptor, so a directory renamed or replaced by a link meanwhile cannot redirect the
    // file. commit() flushes hDirectory.
    AtomicFileWriter(int hDirectory, std::string sTarget, mode_t nMode, std::string sTemporary);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file and gives it its attributes. Returns false when it could not be
    // created (Step::eCreate) or, for a fixed mode, could not be given it (Step::eAttributes).
    // Keeping the old file's owner or mode is best effort: ownerErrno() and modeErrno() tell
    // whether it failed.
    bool open();
    // The temporary file's descriptor while open, else -1. Writes through it are the caller's; a
    // write failure must then stop the caller from calling commit().
    int fd() const { return m_hFile; }
    const std::string& temporaryPath() const { return m_sTemporary; }
    const std::string& target() const { return m_sTarget; }
    int ownerErrno() const { return m_nOwnerErrno; }
    int modeErrno() const { return m_nModeErrno; }

    // Appends sText; false (Step::eWrite) when the write failed.
    bool write(std::string_view sText);
    // Appends the nParts texts in order, without copying them together.
    bool write(const std::string_view* pParts, size_t nParts);

    // Flushes and closes the temporary file (Step::eFlush) and renames it over the target
    // (Step::eRename); returns false when either failed, and the target is then untouched. On
    // success the directory is flushed too; directoryErrno() says whether that failed, in which
    // case the new file is in place but may not survive a power loss.
    bool commit();
    int directoryErrno() const { return m_nDirectoryErrno; }

    Step failedStep() const { return m_eFailed; }
    int error() const { return m_nErrno; }

private:
    bool fail(Step eStep, int nErrno);
    void takeOverAttributes();

    // AT_FDCWD unless the writer works in an opened directory.
    int m_hDirectory;
    std::string m_sTarget;
    std::string m_sTemporary;
    bool m_bKeepAttributes;
    mode_t m_nMode;
    int m_hFile = -1;
    bool m_bCreated = false;
    int m_nOwnerErrno = 0;
    int m_nModeErrno = 0;
    int m_nDirectoryErrno = 0;
    Step m_eFailed = Step::eNone;
    int m_nErrno = 0;
};

}  // namespace sys
