#include "fsa_bridge.h"

#include <vector>

#include "fsa_adapter.h"
#include "fsa_trace.h"

namespace {
FSA_NODISCARD FSA_STATUS CountOne(FSA_STATUS code, _tagFSA_ADAPTER_ENUM_INFO* info, void* data) {
    if (code == FSA_ENUM_ADAPTER && info != nullptr) ++*static_cast<int*>(data);
    return FSA_STS_SUCCESS;
}
}  // namespace

FSA_STATUS AgentCountAdapters(int* count) {
    *count = 0;
    FSA_STATUS status = FsaLocalEnumAdapters(count, CountOne);
    // No adapter at all is an empty host, not a failure.
    if (status == FSA_STS_NO_ADAPTER && *count == 0) return FSA_STS_SUCCESS;
    return status;
}

void AgentApiTraceStart(const std::string& fileName) {
    std::vector<char> name(fileName.begin(), fileName.end());
    name.push_back('\0');
    FsaUxDbgFileSetName(name.data());
    // The level goes first: the library empties its trace file only while
    // tracing is on, and a log left from an earlier run must start empty.
    FsaUxDbgFileSetLevel(5);
    // The agent runs without its trace file when it cannot be emptied.
    (void)FsaUxDbgFileOpenEmptyClose();
    FsaUxDbgFileSetAdapter();
}

void AgentApiTracePrintf(const char* text) { FsaUxDbgFilePrintf(FAUX_MOD_SNMP, 1, "%s", text); }
