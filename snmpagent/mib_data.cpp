#include "mib_data.h"

#include <cstdio>

#include "agent_log.h"
#include "fsa_bridge.h"
#include "mib.h"

namespace {

// The library's own revision and build.
constexpr uint32_t kLibraryRevision = 0x01000400;
constexpr uint32_t kLibraryBuild = 5263;
constexpr size_t kTextMax = 255;

struct AgentData {
    std::string versionText;
    int adapterCount = 0;
} data;

bool MIBRebuildNeeded = false;
bool reloadTables = false;

const char* KindWord(uint32_t kind) {
    switch (kind) {
    case 0:
    case 4: return "";
    case 1: return "Internal ";
    case 2: return "Alpha ";
    case 3: return "Beta ";
    default: return "??? ";
    }
}

void printMIBInfo(const mib::MibRows& rows) {
    apsLog(" \n List of all the adapters, containers and device present on the system\n");
    apsLog("  Total number of Adapters present: %d\n ", static_cast<int>(rows.adapters.size()));
    apsLog("  Total number of Containers present : %d\n ", static_cast<int>(rows.containers.size()));
    apsLog("  Total number of Diskes present : %d\n ", static_cast<int>(rows.devices.size()));
}

}  // namespace

void RevPrintf(std::string* text, const char* label, uint32_t revision, uint32_t build) {
    unsigned major = (revision >> 24) & 0xFF;
    unsigned minor = (revision >> 16) & 0xFF;
    unsigned kind = (revision >> 8) & 0xFF;
    unsigned dash = revision & 0xFF;
    if (major == 0 && kind == 0 && build == 0) return;
    char buf[320];
    if (build != 0) {
        if (label)
            std::snprintf(buf, sizeof buf, "%s: %u.%u-%u %s(Build #%u)", label, major, minor, dash, KindWord(kind),
                          build);
        else
            std::snprintf(buf, sizeof buf, "%u.%u-%u %s(Build #%u)", major, minor, dash, KindWord(kind), build);
    } else if (label) {
        std::snprintf(buf, sizeof buf, "%s: %u.%u", label, major, minor);
    } else {
        std::snprintf(buf, sizeof buf, "%u.%u", major, minor);
    }
    text->append(buf);
    if (text->size() > kTextMax) text->resize(kTextMax);
}

int initFsaTables() {
    data = AgentData();
    RevPrintf(&data.versionText, "VYX SNMP Version", kLibraryRevision, kLibraryBuild);
    apsLog("initFsaTables: apiRevLevel: %s\n", data.versionText.c_str());
    int count = 0;
    FSA_STATUS status = AgentCountAdapters(&count);
    if (status != FSA_STS_SUCCESS) apsLog("initFsaTables: FsaLocalEnumAdapters failed: %d\n", static_cast<int>(status));
    data.adapterCount = count;
    apsLog("initFsaTables: filling adapter table, count: %d\n", data.adapterCount);
    return static_cast<int>(status);
}

int rebuildMIB() {
    mib::destroyMIB();
    mib::MibRows& rows = mib::TheMib();
    apsLog(" rebuildAdapters: total number of adapter present: %d \n", static_cast<int>(rows.adapters.size()));
    apsLog(" rebuildDevices: total number of devices present: %d \n", static_cast<int>(rows.devices.size()));
    apsLog(" rebuildContainers: total number of container present: %d \n", static_cast<int>(rows.containers.size()));
    rows.haveSoftwareVersion = true;
    rows.softwareVersion = data.versionText;
    rows.haveAdapterCount = true;
    rows.adapterCount = data.adapterCount;
    apsLog("rebuildMIB: MIB successfully rebuilt\n");
    printMIBInfo(rows);
    return 1;
}

void requestDelayedMIBRebuild(int reload) {
    MIBRebuildNeeded = true;
    if (reload) reloadTables = true;
}

void checkRebuildMIB() {
    if (!MIBRebuildNeeded) return;
    if (reloadTables) {
        reloadTables = false;
        apsLog("checkRebuildMIB: main tables reloaded\n");
    }
    // A failed build stays pending, so the next request tries again.
    if (rebuildMIB()) MIBRebuildNeeded = false;
}

const std::string& AgentVersionText() { return data.versionText; }
int AgentAdapterCount() { return data.adapterCount; }
