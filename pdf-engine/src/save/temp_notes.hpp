// Notes of the temporary files that saves make beside their documents.
//
// A save writes its new contents to a hidden temporary file beside the document and renames it
// over the document at the end. A kill in between leaves that file (as large as the document)
// in the user's folder, where nothing but a later save into the same folder would find it. So,
// before the temporary file is made, its path is noted in the cache folder, in a note of its
// own ("lumora-temp-XXXXXXXXXXXXXXXX.note") that its save keeps locked; the note goes when the
// temporary file has gone. At the next start every note that no process holds locked names a
// leftover, which is removed with its note. A note of a save that still runs (another lumora)
// is locked and left alone, and so is a temporary file that its writer still holds.
#pragma once

#include <filesystem>
#include <optional>

namespace engine {

class TempNote {
  public:
    // A new, locked and empty note in the cache folder; nothing when no cache folder takes it
    // (the save then goes on without one).
    static std::optional<TempNote> create();

    TempNote(TempNote &&o) noexcept;
    TempNote &operator=(TempNote &&) = delete;
    TempNote(const TempNote &) = delete;
    ~TempNote(); // the note is removed: its temporary file is gone

    // Notes `temp` (made absolute) in place of what the note held; false when it cannot be
    // written.
    bool name(const std::filesystem::path &temp);

  private:
    TempNote() = default;
    std::filesystem::path path_;
    int fd_ = -1;
};

// Removes the temporary files that the notes of ended runs name, with their notes.
void remove_noted_temp_files();

} // namespace engine
