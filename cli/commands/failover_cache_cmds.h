// Failover spares (container set|remove failover, set|remove
// global_failover, show failover), the adapter's automatic failover
// (controller set|show automatic_failover) and the container cache
// (container set|show cache, container release_cache, config cache_stat).
//
// The handlers collect from the library into plain records; the pure
// functions below format them.
#ifndef CLI_COMMANDS_FAILOVER_CACHE_CMDS_H
#define CLI_COMMANDS_FAILOVER_CACHE_CMDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "framework/param_values.h"
#include "fsa_types.h"

class CVornCmdCLI;

FSA_NODISCARD int DoContainerSetFailover(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerRemoveFailover(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerSetGlobalFailover(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerRemoveGlobalFailover(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerShowFailover(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerSetAutomatic_failover(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerShowAutomatic_failover(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerSetCache(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerShowCache(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerShowCacheStat(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerReleaseCache(CVornCmdCLI* cli, CParamValueArray& params);

struct VC_SPARE {
    unsigned bus = 0, target = 0, lun = 0;
};

// The heading of container show failover (OEM flavour 3 names buses B).
std::string VcFormatFailoverHeading(unsigned oemFlavour);
// One row: " GLOBAL  " (container -1) or the container's number, then the
// spares (a container's row without spares says so).
std::string VcFormatFailoverRow(int container, const std::vector<VC_SPARE>& spares);

// The text of a write-cache status code.
const char* VcWriteCacheStatusText(unsigned code);

// What container show cache prints.
struct VC_CACHE_SHOW {
    bool haveGlobal = false;
    uint32_t blockSize = 0, readBlocks = 0, writeBlocks = 0;
    bool haveSettings = false;
    uint32_t read = 0, write = 0;
    bool haveStatus = false;
    uint32_t status = 0;
};
std::string VcFormatCacheShow(const VC_CACHE_SHOW& show);

// config cache_stat: the statistics buffer (header and entries) as words.
std::string VcFormatCacheStats(const std::vector<uint32_t>& words);

// The write and read words container set cache sends, from the present
// settings and the switches (given: -1 absent, else 0 or 1). False when
// /unprotected is asked for with the write cache off.
FSA_NODISCARD bool VcCacheSettingsFromSwitches(uint32_t presentRead, uint32_t presentWrite, int readSwitch, int writeSwitch,
                                 int unprotectedSwitch, uint32_t* read, uint32_t* write);

#endif
