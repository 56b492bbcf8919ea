/*
 * Keeps pending answers in a queue, oldest first, of at most kMaxPending entries; Find, Remove and
 * DropClient match both cookie and client, so a cookie never reaches another client's answer.
 */
#include "ct_continuation.h"

#include <utility>

namespace vyxemu {

std::uint32_t CtContinuations::Add(int client, std::uint32_t status, std::vector<std::uint8_t> data) {
    if (pending_.size() >= kMaxPending) pending_.pop_front();
    std::uint32_t cookie = nextCookie_++;
    // A cookie is never 0, even after the counter wraps from 0xFFFFFFFF.
    if (cookie == 0) cookie = nextCookie_++;
    pending_.push_back(Pending{cookie, client, status, std::move(data)});
    return cookie;
}

const CtContinuations::Pending* CtContinuations::Find(int client, std::uint32_t cookie) const {
    for (const Pending& p : pending_)
        if (p.cookie == cookie && p.client == client) return &p;
    return nullptr;
}

bool CtContinuations::Remove(int client, std::uint32_t cookie) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->cookie == cookie && it->client == client) {
            pending_.erase(it);
            return true;
        }
    }
    return false;
}

void CtContinuations::DropClient(int client) {
    // The loop advances through erase's result, because erase invalidates the erased iterator.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->client == client)
            it = pending_.erase(it);
        else
            ++it;
    }
}

}  // namespace vyxemu
