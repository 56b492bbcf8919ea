// Thread numbers of trace lines. Pth threads are named by pointers; a trace
// line wants a small number, kept with the thread in a Pth key.
#include "fsa/unix/trace.h"

#include <cstdint>
#include <cstring>
#include <pth.h>

int faux_TraceThreadNumber() {
    pth_t self = pth_self();
    if (self == nullptr) return 1;  // Pth not started: the only thread

    static pth_key_t key;
    static bool haveKey = false;
    static int next = 2;
    if (!haveKey) {
        if (!pth_key_create(&key, nullptr)) return 0;
        haveKey = true;
    }
    intptr_t number = reinterpret_cast<intptr_t>(pth_key_getdata(key));
    if (number != 0) return static_cast<int>(number);

    char* name = nullptr;
    pth_attr_t attr = pth_attr_of(self);
    if (attr != nullptr) {
        pth_attr_get(attr, PTH_ATTR_NAME, &name);
        number = (name != nullptr && strcmp(name, "main") == 0) ? 1 : 0;
        pth_attr_destroy(attr);
    }
    if (number == 0) number = next++;
    pth_key_setdata(key, reinterpret_cast<void*>(number));
    return static_cast<int>(number);
}
