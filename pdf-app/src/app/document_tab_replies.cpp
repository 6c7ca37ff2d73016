// Collecting the engine's replies for one tab, once per frame and without waiting.
#include <fmt/format.h>

#include "app/document_tab.hpp"

namespace app {

namespace {

const host::TextureOptions kPageTextureOptions{.linear = true, .clamp = true, .mipmaps = false};

// The engine promises width × height × 4 bytes; anything else cannot become an image.
bool bitmap_is_whole(const engine::PageBitmap &bmp) {
    // The cast stands first so that the whole product is worked out in std::size_t, whatever type
    // the two fields have: a bitmap of 200 × 100 must bring 80000 bytes. Callers check this before
    // textures.load, which takes the size and the bytes as separate arguments.
    return bmp.pixels.size() == std::size_t(bmp.width) * bmp.height * 4;
}

// A failure leaves an empty list, and its message in `error` when the caller keeps one.
template <class T>
bool poll_document_list(std::optional<engine::ReplyReceiver<std::vector<T>>> &pending,
                        std::optional<std::vector<T>> &cache,
                        std::optional<std::string> *error = nullptr) {
    if (!pending)
        return false;
    auto r = pending->try_recv();
    if (r.status != engine::RecvStatus::Value)
        return false;
    pending.reset();
    if (*r.value) {
        cache = std::move(**r.value);
        // A message left by an earlier failed read must not stay beside a list that was read.
        if (error)
            error->reset();
    } else {
        // The cache is engaged but empty, which differs from nullopt, its state before an answer.
        cache = std::vector<T>{};
        if (error)
            *error = r.value->error().message();
    }
    return true;
}

} // namespace

bool DocumentTab::poll_replies(host::TextureStore &textures, std::vector<std::string> &errors,
                               Clock::time_point now) {
    bool changed = false;

    // The results are joined with |= because || would stop polling the later kinds as soon as one
    // had changed. The status is tested for Closed before r.value is looked into, and the bitmap's
    // length only once the reply is known to hold a bitmap.
    changed |= renders.poll(
        [&](const canvas::RenderKey &key, engine::TryRecv<engine::Result<engine::PageBitmap>> &r) {
            const auto [page, bucket] = key;
            std::optional<std::string> failure;
            if (r.status == engine::RecvStatus::Closed)
                failure = "Engine getrennt";
            else if (!*r.value)
                failure = r.value->error().message();
            else if (!bitmap_is_whole(**r.value))
                failure = "Seitenbild hat eine falsche Länge";
            if (failure) {
                // Pages count from 0 inside and from 1 in texts, so a failure of page 0 reads
                // "Seite 1".
                errors.push_back(fmt::format("Seite {} rendern: {}", page + 1, *failure));
                return false;
            }
            engine::PageBitmap bmp = std::move(**r.value);
            // Document, page and bucket together name the texture: document 3, page 0, bucket 150
            // gives "d3p0b150".
            host::Texture tex = textures.load(fmt::format("d{}p{}b{}", id, page, bucket), bmp.width,
                                              bmp.height, bmp.pixels, kPageTextureOptions);
            bmp.pixels = {};
            if (tex) {
                // The old texture of this bucket goes only after the new one exists, so a failed
                // upload leaves the page something to show. Removing before adding also keeps a
                // single texture per bucket; the page's other buckets stay.
                remove_page_textures(page, bucket);
                renders.cache[page].push_back(canvas::PageTexture{std::move(tex), now, bucket});
            }
            // A texture the store could not make is asked for again.
            return true;
        },
        decltype(renders)::OnClosed::Fail);

    changed |= thumbnails.poll(
        [&](std::uint64_t page, engine::TryRecv<engine::Result<engine::PageBitmap>> &r) {
            // Unlike a failed render, a failed thumbnail adds no text to `errors`.
            if (!*r.value || !bitmap_is_whole(**r.value))
                return false;
            engine::PageBitmap bmp = std::move(**r.value);
            host::Texture tex = textures.load(fmt::format("d{}t{}", id, page), bmp.width,
                                              bmp.height, bmp.pixels, kPageTextureOptions);
            if (!tex)
                return false;
            thumbnails.cache[page] = std::move(tex);
            return true;
        });

    changed |= chars.poll();
    changed |= annotations.poll();
    changed |= objects.poll();
    changed |= poll_document_list(pending_form_fields, form_fields);
    changed |= poll_document_list(pending_outline, outline, &outline_error);

    if (search.pending) {
        auto r = search.pending->try_recv();
        if (r.status == engine::RecvStatus::Value) {
            search.pending.reset();
            changed = true;
            if (*r.value) {
                search.hits = std::move(**r.value);
                // `current` is an index into the hits, so a search that found something starts at
                // 0 and sends the view to that hit's page. Without hits it is nullopt and
                // goto_page keeps its value.
                search.current =
                    search.hits.empty() ? std::nullopt : std::optional<std::uint64_t>(0);
                if (!search.hits.empty())
                    goto_page = search.hits.front().page;
            } else {
                // The hits and the current hit of the search before are left in place.
                errors.push_back(fmt::format("Suche: {}", r.value->error().message()));
            }
        }
    }
    return changed;
}

} // namespace app
