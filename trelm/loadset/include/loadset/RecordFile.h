// A record file that lines are appended to (see Record), by several
// processes and runs at once: the workers of a run over several devices,
// the next run, the station of the desktop program.
//
// The file is opened without following a symbolic link and only when it is
// a regular file (a fifo is refused at once, without waiting for a reader);
// an existing file keeps its owner and mode. Each line is appended in one
// piece under an exclusive lock of the file: a file that does not end in a
// line end (a line a killed writer left unfinished) gets one first, and a
// write that fails or is cut short (a full disk) is undone by cutting the
// file back to its size before, so no torn line stays and the next line
// starts clean. Nothing is buffered: a killed program loses at most the line
// it had not written yet.
#pragma once

#include <string>
#include <string_view>

namespace trelm::loadset {

class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens `path` for appending, creating it (mode 0644 less the umask)
    // when it does not exist. False with `error` when it cannot be opened or
    // is no regular file.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

    // Appends `line` (one JSON object, without its line end) and a line end.
    // False with `error` when it could not be written whole; the file is then
    // as it was.
    bool Append(std::string_view line, std::string& error);

    // Makes what was appended durable (for example at the end of a device).
    bool Sync(std::string& error);

private:
    int m_fd = -1;
    bool m_readable = false;
    std::string m_path;
};

} // namespace trelm::loadset
