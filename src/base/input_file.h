#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv {

// A file opened for reading only, closed by its destructor on every path.
// Opening raises the program's file messages:
//   missing file ("File not found", also for an empty name), missing or
//   non-folder path component or too long a name ("Invalid filename"),
//   anything but a regular file (a folder, a FIFO, a device, a socket) or
//   refused access ("File access denied"), "Too many open files", anything
//   else "I/O error N". Opening never waits, not even for a FIFO's writer.
class InputFile {
public:
    explicit InputFile(const std::string& name);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to size bytes; gives fewer only at the end of the file.
    // A failing read raises "I/O error N".
    std::size_t read(void* buffer, std::size_t size);

    // The size in bytes of a regular file; 0 for anything else.
    std::int64_t size() const;

    // Reads up to size bytes from byte `offset` on, leaving the position of
    // read() alone; gives fewer only at the end of the file.
    std::size_t readAt(std::int64_t offset, void* buffer, std::size_t size);

private:
    int fd_ = -1;
};

// True when name is an existing regular file; a folder, a FIFO, a device or
// a socket does not count.
bool fileExists(const std::string& name);

} // namespace orv
