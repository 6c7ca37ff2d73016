// Writing files without ever leaving the user's file half written.
//
// The new contents go to a temporary file beside the target, are flushed to disk, take the old
// file's mode (or the default mode for a new file) and are then renamed over the target, so the
// target is either the old file or the complete new one. A symlink is followed: the file it
// points to is replaced and the link stays. Only when the folder refuses the temporary file
// (no permission) while the target itself is writable are the contents collected in memory and
// written over the target in place: without emptying it first, after its new size has been
// reserved, so that a save that cannot fit leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine/error.hpp"

namespace engine {

class FileWriter {
  public:
    // Checks the target and prepares the temporary file; nothing is written to the target yet.
    static Result<FileWriter> create(const std::filesystem::path &target);

    FileWriter(FileWriter &&o) noexcept;
    FileWriter &operator=(FileWriter &&) = delete;
    FileWriter(const FileWriter &) = delete;
    ~FileWriter(); // without a successful commit the temporary file is removed

    Status write(const void *data, std::size_t size);
    // Flushes, syncs and puts the new contents in place. After a failure the target is unchanged
    // (in the in-place case: unless writing fails after the space was reserved) and the
    // temporary file is gone.
    Status commit();

    // True when the folder refused the temporary file and the target is overwritten in place.
    bool in_place() const { return in_place_; }

  private:
    FileWriter() = default;
    Status flush_buffer();
    Status overwrite_in_place();
    void discard();

    std::filesystem::path target_; // symlinks resolved
    std::filesystem::path temp_;
    int fd_ = -1;
    bool in_place_ = false;
    bool done_ = false;
    Error failure_;
    bool failed_ = false;
    std::vector<std::uint8_t> buffer_;
};

// The whole of `data` through a FileWriter.
Status write_file_safely(const std::filesystem::path &target, std::span<const std::uint8_t> data);

} // namespace engine
