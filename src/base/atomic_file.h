#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace orv {

// The file-system calls a file written whole needs. Each behaves like the
// system call it is named after and reports failure as -1 with errno set;
// writing uses the system's own. Tests put failing or recording ones here to
// stand in for refused access, a full disk or an I/O error, which cannot all
// be produced on demand (the suites may run as root), and to watch the order
// of calls.
class FileSystemCalls {
public:
    virtual ~FileSystemCalls() = default;
    // Makes a new file for writing: exclusively (an entry of that name, a
    // symbolic link included, is never opened), close-on-exec, with the given
    // permissions less the process's file-creation mask. open(2).
    virtual int create(const std::string& name, mode_t mode);
    // write(2).
    virtual long write(int fd, const std::uint8_t* data, std::size_t size);
    // Whether the user may write the existing file: faccessat(2) with W_OK,
    // judged on the effective user.
    virtual int checkWritable(const std::string& name);
    // Flushes a file, or a folder's list of names, to the disk. fsync(2).
    virtual int sync(int fd);
};

// The system's own calls; they hold no state, so one serves every file.
FileSystemCalls& systemFileCalls();

// A file that is written whole or not at all. The bytes go to a new file
// beside the target, which takes the target's place only on commit(), once
// the bytes are on the disk; until then an existing target stays exactly as
// it was, and without a commit (an error, an early return) the new file is
// removed again. Neither a failed write nor a power cut damages an existing
// file.
//
// The new file is created exclusively and close-on-exec with the permissions
// any new file gets (the creation mask is left alone), or with the permission
// bits of the file it replaces. A target that is a symbolic link stays a
// link: the file it points to is replaced. An existing file the user may not
// write is refused and left alone. An existing target that is no regular
// file (a device such as /dev/null, a pipe) has nothing to keep safe and no
// place to put a file beside it, so it is written directly; a FIFO without a
// reader is refused at once rather than waited on.
class AtomicFile {
public:
    // Raises "Cannot create file "PATH". REASON" (PATH as given) when the
    // file cannot be made, also for an existing target the user may not
    // write, for a folder, and for a FIFO nobody reads ("No such device or
    // address").
    explicit AtomicFile(const std::string& path, FileSystemCalls& calls = systemFileCalls());
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Each raises "Stream write error".
    void write(std::string_view bytes);
    void write(std::span<const std::uint8_t> bytes);

    // Flushes the data to the disk and puts the file in the target's place,
    // then flushes the folder so that the new name lasts too. Raises "Stream
    // write error" when the data or the folder cannot be flushed (in the
    // latter case the new file is already in place), and "Cannot create file"
    // when the rename is refused.
    void commit();

private:
    void writeAll(const std::uint8_t* data, std::size_t size);

    FileSystemCalls& calls_;
    std::string path_;      // as given, for the messages
    std::string finalName_; // where the file goes: the target, or the file a link points to
    std::string tempName_;  // empty when writing directly
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace orv
