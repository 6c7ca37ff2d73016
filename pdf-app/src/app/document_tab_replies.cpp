// Collecting the engine's replies for one tab, once per frame and without waiting.
#include <fmt/format.h>

#include "app/document_tab.hpp"

namespace app {

namespace {

const TextureOptions kPageTextureOptions{.linear = true, .clamp = true, .mipmaps = false};

// The engine promises width × height × 4 bytes; anything else cannot become an image.
bool bitmap_is_whole(const engine::PageBitmap &bmp) {
    return bmp.pixels.size() == std::size_t(bmp.width) * bmp.height * 4;
}

template <class Key, class T> std::vector<Key> keys_of(const std::map<Key, T> &m) {
    std::vector<Key> keys;
    keys.reserve(m.size());
    for (const auto &[k, v] : m)
        keys.push_back(k);
    return keys;
}

// Characters, annotations and page objects share one rule: a reply fills the cache on success;
// a failure is remembered for the page (until the next summary), so it is not asked for again
// every frame; a closed channel leaves the entry pending.
template <class T>
bool poll_page_lists(std::map<std::uint64_t, engine::ReplyReceiver<std::vector<T>>> &pending,
                     std::map<std::uint64_t, std::vector<T>> &cache,
                     std::set<std::uint64_t> &failed) {
    bool changed = false;
    for (auto page : keys_of(pending)) {
        auto it = pending.find(page);
        if (it == pending.end())
            continue;
        auto r = it->second.try_recv();
        if (r.status != engine::RecvStatus::Value)
            continue;
        pending.erase(it);
        changed = true;
        if (*r.value)
            cache[page] = std::move(**r.value);
        else
            failed.insert(page);
    }
    return changed;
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
        if (error)
            error->reset();
    } else {
        cache = std::vector<T>{};
        if (error)
            *error = r.value->error().message();
    }
    return true;
}

} // namespace

bool DocumentTab::poll_replies(TextureStore &textures, std::vector<std::string> &errors,
                               Clock::time_point now) {
    bool changed = false;

    for (const auto &key : keys_of(pending_renders)) {
        auto it = pending_renders.find(key);
        if (it == pending_renders.end())
            continue;
        auto r = it->second.try_recv();
        if (r.status == engine::RecvStatus::Empty)
            continue;
        pending_renders.erase(it);
        changed = true;
        const auto [page, bucket] = key;
        std::optional<std::string> failure;
        if (r.status == engine::RecvStatus::Closed)
            failure = "Engine getrennt";
        else if (!*r.value)
            failure = r.value->error().message();
        else if (!bitmap_is_whole(**r.value))
            failure = "Seitenbild hat eine falsche Länge";
        if (failure) {
            failed_renders.insert(key);
            errors.push_back(fmt::format("Seite {} rendern: {}", page + 1, *failure));
            continue;
        }
        engine::PageBitmap bmp = std::move(**r.value);
        Texture tex = textures.load(fmt::format("d{}p{}b{}", id, page, bucket), bmp.width,
                                    bmp.height, bmp.pixels, kPageTextureOptions);
        bmp.pixels = {};
        if (!tex)
            continue;
        remove_page_textures(page, bucket);
        page_textures[page].push_back(PageTexture{std::move(tex), now, bucket});
    }

    for (auto page : keys_of(pending_thumbnails)) {
        auto it = pending_thumbnails.find(page);
        if (it == pending_thumbnails.end())
            continue;
        auto r = it->second.try_recv();
        if (r.status != engine::RecvStatus::Value)
            continue;
        pending_thumbnails.erase(it);
        changed = true;
        if (!*r.value || !bitmap_is_whole(**r.value)) {
            failed_thumbnails.insert(page);
            continue;
        }
        engine::PageBitmap bmp = std::move(**r.value);
        Texture tex = textures.load(fmt::format("d{}t{}", id, page), bmp.width, bmp.height,
                                    bmp.pixels, kPageTextureOptions);
        if (tex)
            thumbnails[page] = std::move(tex);
        else
            failed_thumbnails.insert(page);
    }

    changed |= poll_page_lists(pending_chars, chars, failed_chars);
    changed |= poll_page_lists(pending_annotations, annotations, failed_annotations);
    changed |= poll_page_lists(pending_objects, objects, failed_objects);
    changed |= poll_document_list(pending_form_fields, form_fields);
    changed |= poll_document_list(pending_outline, outline, &outline_error);

    if (search.pending) {
        auto r = search.pending->try_recv();
        if (r.status == engine::RecvStatus::Value) {
            search.pending.reset();
            changed = true;
            if (*r.value) {
                search.hits = std::move(**r.value);
                search.current =
                    search.hits.empty() ? std::nullopt : std::optional<std::uint64_t>(0);
                if (!search.hits.empty())
                    goto_page = search.hits.front().page;
            } else {
                errors.push_back(fmt::format("Suche: {}", r.value->error().message()));
            }
        }
    }
    return changed;
}

} // namespace app
