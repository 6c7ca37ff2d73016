/*
 * Moves undo and redo snapshots from memory into a temporary file once together they exceed a
 * fixed budget, those farthest from the current state first. SpillFile hands out ranges of that
 * file and takes them back, reusing gaps before it grows. SpilledBytes owns one such range and
 * releases it when destroyed or overwritten. Snapshot::contents gives the bytes back from wherever
 * they are now, so its callers need not know whether a step was moved.
 */
#include "document/snapshot_spill.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "document/document.hpp"
#include "engine/created_files.hpp"
#include "engine/log.hpp"

namespace engine {

namespace {

Error io_failure(const char *what, int err) {
    return Error(fmt::format("Zwischenspeicher {}: {}", what, system_error_text(err)));
}

} // namespace

Result<std::shared_ptr<SpillFile>> SpillFile::create() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    const std::string dir = ec ? std::string("/tmp") : folder.string();
    // An O_TMPFILE file has no name and disappears once its descriptor is closed; O_EXCL also
    // keeps it from being given a name later.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        note_created_file(dir, fd);
    } else {
        // A file system without unnamed files: a named one (mkostemp makes it 0600), unlinked
        // at once.
        std::string name = dir + "/lumora-undo-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(io_failure("nicht anlegbar", errno));
        note_created_file(name, fd);
        ::unlink(name.c_str());
    }
    return std::shared_ptr<SpillFile>(new SpillFile(fd));
}

SpillFile::~SpillFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Takes the first free range that is large enough, otherwise the end of the file. With free ranges
// of 100 bytes at 0 and 500 at 300, 200 bytes go to 300 and leave 300 free at 500. The bookkeeping
// changes only after the last byte is written, so a failed write leaves the range free.
Result<std::uint64_t> SpillFile::store(const Bytes &bytes) {
    const std::uint64_t size = bytes.size();
    auto hole = std::find_if(free_.begin(), free_.end(),
                             [&](const auto &range) { return range.second >= size; });
    const std::uint64_t offset = hole != free_.end() ? hole->first : end_;
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a general I/O error stands in for it.
            const int err = n < 0 ? errno : EIO;
            if (offset == end_)
                (void)::ftruncate(fd_, off_t(end_)); // nothing half written stays at the end
            return std::unexpected(io_failure("nicht beschreibbar", err));
        }
        done += std::uint64_t(n);
    }
    if (hole != free_.end()) {
        hole->first += size;
        hole->second -= size;
        if (hole->second == 0)
            free_.erase(hole);
    } else {
        end_ += size;
    }
    return offset;
}

// Returns the full range or an error: a file that ends too early counts as a failure, never as a
// shorter result.
Result<Bytes> SpillFile::read(std::uint64_t offset, std::uint64_t size) const {
    Bytes out(size);
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, out.data() + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::unexpected(io_failure("nicht lesbar", n < 0 ? errno : EIO));
        done += std::uint64_t(n);
    }
    return out;
}

// Keeps `free_` sorted by offset, with no two ranges touching and none reaching `end_`. With 100
// bytes free at 0 and 50 at 200, releasing 100 at 100 first joins the following range to 150 at
// 100, then the preceding one to 250 at 0. If `end_` is 250, the file shrinks to nothing.
void SpillFile::release(std::uint64_t offset, std::uint64_t size) {
    if (size == 0)
        return;
    auto at = std::lower_bound(free_.begin(), free_.end(), std::pair{offset, std::uint64_t(0)});
    at = free_.insert(at, {offset, size});
    if (at + 1 != free_.end() && at->first + at->second == (at + 1)->first) {
        at->second += (at + 1)->second;
        free_.erase(at + 1);
    }
    if (at != free_.begin() && (at - 1)->first + (at - 1)->second == at->first) {
        (at - 1)->second += at->second;
        at = free_.erase(at) - 1;
    }
    if (at->first + at->second == end_) {
        // Free space at the end: the file gets shorter.
        end_ = at->first;
        free_.erase(at);
        (void)::ftruncate(fd_, off_t(end_));
    } else {
        // Space in the middle goes back to the disk until it is used again.
        (void)::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset),
                          off_t(size));
    }
}

// Gives back its own range before taking over the other one; on self-assignment that would free a
// range still in use, hence the check. Moving empties `o.file_`, so the destructor of `o` releases
// nothing.
SpilledBytes &SpilledBytes::operator=(SpilledBytes &&o) noexcept {
    if (this != &o) {
        if (file_)
            file_->release(offset_, size_);
        file_ = std::move(o.file_);
        offset_ = o.offset_;
        size_ = o.size_;
    }
    return *this;
}

SpilledBytes::~SpilledBytes() {
    if (file_)
        file_->release(offset_, size_);
}

// `spilled` has to be checked first: a snapshot that was moved to the file has empty `bytes`,
// which would otherwise be returned as its contents.
Result<Bytes> Snapshot::contents() const {
    if (spilled)
        return spilled->read();
    if (unsaved)
        return unsaved->snapshot_bytes();
    return bytes;
}

std::uint64_t Snapshot::bytes_in_memory() const {
    return bytes.size() + (unsaved ? unsaved->source_bytes_in_memory() : 0);
}

// Spilling is best effort: when the file cannot be created or written, or a document cannot be
// saved, the remaining steps stay in memory above the budget and stay usable.
void spill_snapshots_beyond_budget(OpenDocument &doc) {
    std::uint64_t in_memory = 0;
    for (const SnapshotStack *stack : {&doc.undo, &doc.redo})
        for (const Snapshot &s : *stack)
            in_memory += s.bytes_in_memory();
    while (in_memory > MAX_SNAPSHOT_MEMORY) {
        // The one still in memory that is the most steps away from the current state; both
        // stacks have their nearest step at the back.
        Snapshot *farthest = nullptr;
        std::size_t distance = 0;
        for (SnapshotStack *stack : {&doc.undo, &doc.redo})
            for (std::size_t i = 0; i < stack->size(); ++i) {
                Snapshot &s = (*stack)[i];
                // The last entry of a stack has distance 1 and the first has the stack's size:
                // with five undo and two redo steps, the oldest undo step goes first. On a tie the
                // undo stack wins, being searched first. Steps that hold no memory are passed
                // over, as moving them would gain nothing.
                if (!s.spilled && s.bytes_in_memory() > 0 && stack->size() - i > distance) {
                    farthest = &s;
                    distance = stack->size() - i;
                }
            }
        if (!farthest)
            return;
        if (!doc.spill) {
            auto file = SpillFile::create();
            if (!file) {
                log::get(log::kEngine)
                    ->warn("Rückgängig-Schritte bleiben im Speicher: {}", file.error().message());
                return;
            }
            doc.spill = std::move(*file);
        }
        // A step still held as an open document has to be saved to bytes before it can be written.
        // The total drops the old figure before `unsaved` is reset and then adds the saved size,
        // so it can rise for a moment: 10 MB held and 12 MB saved add 2 MB until the store below
        // takes off 12.
        if (farthest->unsaved) {
            auto saved = save_to_bytes(farthest->unsaved->handle());
            if (!saved) {
                log::get(log::kEngine)
                    ->warn("Rückgängig-Schritte bleiben im Speicher: {}", saved.error().message());
                return;
            }
            in_memory -= farthest->bytes_in_memory();
            farthest->bytes = std::move(*saved);
            farthest->unsaved.reset();
            in_memory += farthest->bytes.size();
        }
        auto offset = doc.spill->store(farthest->bytes);
        if (!offset) {
            log::get(log::kEngine)
                ->warn("Rückgängig-Schritte bleiben im Speicher: {}", offset.error().message());
            return;
        }
        const std::uint64_t size = farthest->bytes.size();
        farthest->spilled.emplace(doc.spill, *offset, size);
        // Swapping with an empty temporary frees the buffer at once, where clear() could keep its
        // capacity. The size was read beforehand because `bytes` is empty from here on.
        Bytes().swap(farthest->bytes);
        in_memory -= size;
    }
}

} // namespace engine
