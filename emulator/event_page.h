// The event page of one emulated adapter (VYX_EVENT_PAGE in vyx_wire.h):
// a small file beside the adapter's socket holding the adapter's event
// sequence, mapped shared so clients read it without asking.
#ifndef VYXEMU_EVENT_PAGE_H
#define VYXEMU_EVENT_PAGE_H

#include <cstdint>
#include <string>

struct VYX_EVENT_PAGE;

namespace vyxemu {

class EventPage {
public:
    EventPage() = default;
    ~EventPage() { Remove(); }
    EventPage(const EventPage&) = delete;
    EventPage& operator=(const EventPage&) = delete;

    // Makes a new file at path (one left behind is replaced, never written
    // through: clients that still map an old one keep their own copy) and
    // maps it. False with a message on failure.
    bool Create(const std::string& path, std::string& error);
    // Unmaps and removes the file.
    void Remove();
    // The sequence word; null before Create.
    std::uint64_t* Sequence();

private:
    std::string path_;
    VYX_EVENT_PAGE* page_ = nullptr;
};

}  // namespace vyxemu

#endif
