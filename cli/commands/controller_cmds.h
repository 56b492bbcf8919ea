// The controller commands: list, details, channels, bus reset, I/O pause,
// resume and rescan, container verify, benchmark, unconfigured snapshots
// and firmware save, compare and update.
//
// Handlers collect from the library into plain records; the pure functions
// below format them.
#ifndef CLI_COMMANDS_CONTROLLER_CMDS_H
#define CLI_COMMANDS_CONTROLLER_CMDS_H

#include <cstdint>
#include <string>

#include "framework/param_values.h"
#include "fsa_adapter.h"
#include "fsa_types.h"

class CVornCmdCLI;

FSA_NODISCARD int DoControllerList(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerDetails(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerShowChannels(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerReset_scsi_bus(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerRescan(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerPause_io(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerResume_io(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerSetContainerVerify(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerShowContainerVerify(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerSetBenchmark(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerShowBenchmark(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerFree_snapshots(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerShowUnconfigured_snapshots(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerFirmwareUpdate(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerFirmwareCompare(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerFirmwareSave(CVornCmdCLI* cli, CParamValueArray& params);

// Prints the details screen of the open controller (or of the library
// alone when none is open); always 1.
FSA_NODISCARD int DisplayDetails(CVornCmdCLI* cli);

// One revision line: RevPrintf's and NoRevPrintf's forms ("" when the line
// is not printed).
std::string VcRevisionLine(const char* label, const FsaRevision& revision);
std::string VcBuildOnlyRevisionLine(const char* label, const FsaRevision& revision);

// What the details screen shows of one controller.
struct VC_CONTROLLER_DETAILS {
    std::string hostName, deviceName, typeText;
    uint32_t access = 0;
    uint32_t serial = 0, signature = 0;
    bool channels = false;        // OEM flavour 4 speaks of channels
    uint32_t buses = 0, devicesPerBus = 0;
    uint32_t processor = 0, speedMhz = 0;
    uint32_t memoryBytes = 0;
    int battery = -1;             // the NVRAM battery state; -1 unknown
};
std::string VcFormatControllerFacts(const VC_CONTROLLER_DETAILS& d);
// The channel type word of TranslateBusTypeToText.
const char* TranslateBusTypeToText(uint32_t type);
// One row of controller list.
std::string VcFormatAdapterRow(const std::string& name, const std::string& type, uint32_t availability,
                               bool clustered);

// Calls of the NVRAM, container-verify and unconfigured-snapshot services
// (controller_services.cpp).
FSA_NODISCARD FSA_STATUS VcNvramBatteryState(unsigned handle, int* state);
FSA_NODISCARD FSA_STATUS VcVerifyContainer(unsigned handle, int enabled);
FSA_NODISCARD FSA_STATUS VcVerifyContainerGetInfo(unsigned handle, uint32_t info[3]);
FSA_NODISCARD FSA_STATUS VcFreeUnconfigSnapshots(unsigned handle);
FSA_NODISCARD FSA_STATUS VcHasUnconfigSnapshots(unsigned handle, int* inUse);

#endif
