// What a tab has asked the engine about its pages: the answers kept, the requests still in
// flight and the ones that failed, under one key each.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/channel.hpp"
#include "engine/engine_command.hpp"

namespace app {

// Whether the cache holds the answer for a key; a cache keyed otherwise brings its own.
struct CacheHolds {
    template <class Cache, class Key> bool operator()(const Cache &cache, const Key &key) const {
        return cache.contains(key);
    }
};

// Failures are kept until the next clear: the frame asks again on every frame and would only
// repeat the same error.
template <class Key, class Reply, class Cache = std::map<Key, Reply>, class Holds = CacheHolds>
struct PageReplies {
    Cache cache;
    std::map<Key, engine::ReplyReceiver<Reply>> pending;
    std::set<Key> failed;

    // Whether a reply closed without an answer counts as failed, or stays pending.
    enum class OnClosed { Wait, Fail };

    bool known(const Key &key) const {
        return Holds{}(cache, key) || pending.contains(key) || failed.contains(key);
    }

    // Sends `ask()` only when the key is neither cached, pending nor failed.
    template <class Ask> void request(const Key &key, Ask &&ask) {
        if (!known(key))
            pending.emplace(key, ask());
    }

    // Takes every reply that has arrived, without waiting; true when any was taken. `take(key,
    // reply)` stores what it can and returns false for a failure, which is remembered. With
    // OnClosed::Fail a closed channel reaches `take` too.
    template <class Take> bool poll(Take &&take, OnClosed on_closed = OnClosed::Wait) {
        std::vector<Key> keys;
        keys.reserve(pending.size());
        for (const auto &entry : pending)
            keys.push_back(entry.first);
        bool changed = false;
        for (const auto &key : keys) {
            auto it = pending.find(key);
            if (it == pending.end())
                continue;
            auto r = it->second.try_recv();
            if (r.status == engine::RecvStatus::Empty ||
                (r.status == engine::RecvStatus::Closed && on_closed == OnClosed::Wait))
                continue;
            pending.erase(it);
            changed = true;
            if (!take(key, r))
                failed.insert(key);
        }
        return changed;
    }

    // The plain form: a successful reply is the cached value.
    bool poll() {
        return poll([this](const Key &key, engine::TryRecv<engine::Result<Reply>> &r) {
            if (!*r.value)
                return false;
            cache[key] = std::move(**r.value);
            return true;
        });
    }

    void clear() {
        cache.clear();
        pending.clear();
        failed.clear();
    }

    // The cache read like the map it is.
    auto find(const Key &key) { return cache.find(key); }
    auto find(const Key &key) const { return cache.find(key); }
    auto end() { return cache.end(); }
    auto end() const { return cache.end(); }
    bool contains(const Key &key) const { return cache.contains(key); }
    decltype(auto) at(const Key &key) { return cache.at(key); }
    decltype(auto) at(const Key &key) const { return cache.at(key); }
    decltype(auto) operator[](const Key &key) { return cache[key]; }
    bool empty() const { return cache.empty(); }
};

} // namespace app
