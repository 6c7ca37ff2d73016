// The complete new contents of a file that has to be written over in place (its folder refuses
// new files, so nothing can be renamed over it), kept in a folder that does take files until the
// file has been written over and synced.
//
// Writing over a file is never atomic: a kill half way leaves the new head on the old tail. So
// the new contents first go whole into a journal file ("lumora-save-XXXXXXXXXXXXXXXX.part") in
// the user's cache folder, or in the temporary folder when that one lies on the file's own file
// system (a temporary folder in memory would not outlast a power cut). Once complete and synced
// it is renamed to ".journal": from then on a save that does not finish is finished at the next
// start, from the journal. The journal stays locked while its save runs, so that another lumora
// starting meanwhile leaves it alone.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "engine/cache_folder.hpp"
#include "engine/engine.hpp"
#include "engine/error.hpp"

namespace engine {

class SaveJournal {
  public:
    // A new, locked journal for `target` (already resolved, regular, `target_st` its status),
    // positioned for the contents. Fails with kInPlaceSaveUnsafe over the reason when no folder
    // takes it.
    static Result<SaveJournal> create(const std::filesystem::path &target,
                                      const struct stat &target_st);

    SaveJournal(SaveJournal &&o) noexcept;
    SaveJournal &operator=(SaveJournal &&) = delete;
    SaveJournal(const SaveJournal &) = delete;
    ~SaveJournal(); // an unsealed journal is removed; a sealed one stays for the next start

    // The descriptor the contents are written to, from the current position on.
    int fd() const { return fd_; }
    // Syncs the contents and marks the journal complete (`size` bytes of contents).
    Status seal(std::uint64_t size);
    // Writes the sealed contents over `target_fd` (already open for writing), cuts it to their
    // size and syncs it.
    Status copy_to(int target_fd) const;
    // The target holds the new contents: the journal and any older one for the same file go.
    void finish();

  private:
    SaveJournal() = default;
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t data_offset_ = 0;
    std::uint64_t size_ = 0;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool sealed_ = false;
};

} // namespace engine
