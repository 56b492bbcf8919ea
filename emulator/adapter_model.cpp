#include "adapter_model.h"

#include <cerrno>

namespace vyxemu {

std::uint32_t AdapterModel::OpenChannel(int client) {
    std::uint32_t number;
    do {
        number = nextChannel_++;
        if (nextChannel_ == 0) nextChannel_ = 1;
    } while (number == 0 || channels_.count(number) != 0);
    channels_[number] = Channel{client, {}};
    return number;
}

bool AdapterModel::CloseChannel(int client, std::uint32_t channel) {
    auto it = channels_.find(channel);
    if (it == channels_.end() || it->second.client != client) return false;
    channels_.erase(it);
    return true;
}

int AdapterModel::NextFib(int client, std::uint32_t channel, _FIB& out) {
    auto it = channels_.find(channel);
    if (it == channels_.end() || it->second.client != client) return EINVAL;
    if (it->second.queue.empty()) return EAGAIN;
    out = it->second.queue.front();
    it->second.queue.pop_front();
    return 0;
}

std::size_t AdapterModel::RaiseEvent(const _FIB& fib) {
    for (auto& [number, channel] : channels_) {
        (void)number;
        if (channel.queue.size() >= kMaxQueuedFibs) channel.queue.pop_front();
        channel.queue.push_back(fib);
    }
    return channels_.size();
}

void AdapterModel::DropClient(int client) {
    continuations_.DropClient(client);
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->second.client == client)
            it = channels_.erase(it);
        else
            ++it;
    }
}

HostDiskConfig* AdapterModel::FindHostDisk(std::uint32_t container) {
    for (HostDiskConfig& h : config_.hostDisks)
        if (h.container == container) return &h;
    return nullptr;
}

}  // namespace vyxemu
