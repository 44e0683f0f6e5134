#pragma once

#include <string>
#include <string_view>

namespace orv {

// A file that is written whole or not at all. The bytes go to a new file
// beside the target, which takes the target's place only on commit(); until
// then an existing target stays exactly as it was, and without a commit (an
// error, an early return) the new file is removed again.
//
// The new file is created exclusively and close-on-exec with the permissions
// any new file gets (the creation mask is left alone), or with the permission
// bits of the file it replaces. A target that is a symbolic link stays a
// link: the file it points to is replaced. An existing target that is no
// regular file (a device such as /dev/null, a pipe) has nothing to keep safe
// and no place to put a file beside it, so it is written directly.
class AtomicFile {
public:
    // Raises "Cannot create file "PATH". REASON" (PATH as given) when the
    // file cannot be made, also for an existing target the user may not
    // write and for a folder.
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Raises "Stream write error".
    void write(std::string_view bytes);

    // Flushes the data to the disk and puts the file in the target's place,
    // then flushes the folder so that the new name lasts too. Raises "Stream
    // write error" when the data cannot be flushed, and "Cannot create file"
    // when the rename is refused.
    void commit();

private:
    std::string path_;      // as given, for the messages
    std::string finalName_; // where the file goes: the target, or the file a link points to
    std::string tempName_;  // empty when writing directly
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace orv
