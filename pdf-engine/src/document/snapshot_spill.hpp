// Undo and redo snapshots beyond the memory budget: their bytes move to one unlinked temporary
// file per document, whose freed space is used again, and come back from there when needed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_command.hpp"
#include "engine/error.hpp"

namespace engine {

// An unlinked temporary file in the system's temporary folder; it is gone with its descriptor,
// so nothing stays behind after a crash.
class SpillFile {
  public:
    static Result<std::shared_ptr<SpillFile>> create();
    ~SpillFile();
    SpillFile(const SpillFile &) = delete;
    SpillFile &operator=(const SpillFile &) = delete;

    // Writes the bytes into free space (or at the end) and returns where they went.
    Result<std::uint64_t> store(const Bytes &bytes);
    Result<Bytes> read(std::uint64_t offset, std::uint64_t size) const;
    // Gives a stored range back for later stores.
    void release(std::uint64_t offset, std::uint64_t size);

    std::uint64_t end() const { return end_; } // the file's used length

  private:
    explicit SpillFile(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::uint64_t end_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> free_; // offset, size; sorted, merged
};

// Bytes held in a spill file; the range is released when this goes away.
class SpilledBytes {
  public:
    SpilledBytes(std::shared_ptr<SpillFile> file, std::uint64_t offset, std::uint64_t size)
        : file_(std::move(file)), offset_(offset), size_(size) {}
    SpilledBytes(SpilledBytes &&o) noexcept
        : file_(std::move(o.file_)), offset_(o.offset_), size_(o.size_) {}
    SpilledBytes &operator=(SpilledBytes &&o) noexcept;
    ~SpilledBytes();

    Result<Bytes> read() const { return file_->read(offset_, size_); }
    std::uint64_t size() const { return size_; }

  private:
    std::shared_ptr<SpillFile> file_;
    std::uint64_t offset_ = 0, size_ = 0;
};

} // namespace engine
