// The files the program makes for itself while it works: a save's temporary file, the undo
// spill, the notes and journals of saves, the settings store's next version, print spools,
// update downloads. They may hold a document or what the user did with it, so each is created
// with the mode it is to have from its first moment, never tightened afterwards: between a
// creation with a wider mode and a later chmod, another user's program could open it and read
// everything written into it later.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace engine {

// ::open(path, flags | O_CREAT, mode): the process's umask may narrow `mode`, never widen it.
int create_file(const std::filesystem::path &path, int flags, mode_t mode);
// For a file made another way (mkostemp, an unnamed O_TMPFILE): tells the watcher below.
void note_created_file(const std::filesystem::path &path, int fd);

namespace testing {
// Called, on whichever thread created it, with each new file and its mode as the file was born
// (fstat right after the creation, before anything else can change it). Empty: no watcher.
using CreatedFileWatch = std::function<void(const std::filesystem::path &path, mode_t mode)>;
void watch_created_files(CreatedFileWatch watch);
} // namespace testing

} // namespace engine
