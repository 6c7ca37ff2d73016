// Writing files without ever leaving the user's file half written.
//
// The new contents go to a temporary file beside the target (".lumora-save-XXXXXXXX.tmp",
// locked while it is written), are flushed to disk, take the old file's mode (or the default
// mode for a new file) and are then renamed over the target, so the target is either the old
// file or the complete new one. A symlink is followed: the file it points to is replaced and the
// link stays. Only when the folder refuses the temporary file (no permission) while the target
// itself is writable is the target written over in place: the contents first go whole into a
// journal elsewhere (save_journal.hpp), then the target's new size is reserved, and only then is
// it written over; a kill in between is finished from the journal at the next start. Where no
// journal can be kept the save is refused.
//
// Temporary files that a killed save left in a folder are removed at the next start (each is
// noted in the cache folder before it is made, temp_notes.hpp), and the next time a file is
// saved into that folder, unless another lumora still writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_stamp.hpp"
#include "engine/error.hpp"
#include "save/save_journal.hpp"
#include "save/temp_notes.hpp"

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
    // (in the in-place case: unless writing over it fails after the space was reserved; the
    // journal then finishes it at the next start) and the temporary file is gone.
    Status commit();

    // True when the target is written over in place (a folder that refuses new files, or a
    // device).
    bool in_place() const { return in_place_; }
    // After a successful commit to a regular file: which file now holds the contents, and their
    // digest.
    const std::optional<WrittenFile> &written_file() const { return written_file_; }

  private:
    FileWriter() = default;
    Status flush_buffer(bool last = false);
    Status put(const std::uint8_t *data, std::size_t size, bool last = false);
    Status overwrite_in_place();
    void discard();
    // The regular file open on `fd` with the digest of what was written.
    std::optional<WrittenFile> written_file_of(int fd) const;

    std::filesystem::path target_; // symlinks resolved
    std::filesystem::path temp_;
    int fd_ = -1;
    bool in_place_ = false;
    bool done_ = false;
    Error failure_;
    bool failed_ = false;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t put_ = 0; // bytes handed to the file so far
    std::optional<SaveJournal> journal_;
    std::optional<TempNote> note_; // names temp_ in the cache folder until it is gone
    std::uint64_t written_ = 0;
    ByteDigest digest_; // of everything written
    std::optional<WrittenFile> written_file_;
};

// The whole of `data` through a FileWriter; `written` gets FileWriter::written_file.
Status write_file_safely(const std::filesystem::path &target, std::span<const std::uint8_t> data,
                         std::optional<WrittenFile> *written = nullptr);

// fsync, where the file system has it.
Status sync_file(int fd);
// Best effort: makes a rename in the folder of `path` durable.
void sync_folder_of(const std::filesystem::path &path);
// Removes the file at `path` when a run before this one left it: older than this process and
// locked by no one.
void remove_if_left_behind(const std::filesystem::path &path);
// ".lumora-save-XXXXXXXX.tmp", or ".lumora-XXXXXXXX.tmp" as earlier versions named them.
bool is_temp_name(std::string_view name);

} // namespace engine
