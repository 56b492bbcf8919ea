// The disk commands: disk list, verify, zero, initialize, blink, remove
// dead_partitions, set default, set smart, show default, defects,
// partition, smart and space.
//
// The handlers collect from the library; the line layouts are the pure
// functions below, so unit tests hold the columns.
#ifndef CLI_COMMANDS_DISK_CMDS_H
#define CLI_COMMANDS_DISK_CMDS_H

#include <string>

#include "framework/param_values.h"
#include "fsa_types.h"
#include "fsa_devices.h"

class CVornCmdCLI;

FSA_NODISCARD int DoDiskList(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskVerify(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskZero(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskInitialize(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskBlink(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskRemoveDeadPartitions(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskSetDefault(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskSetSmart(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskShowDefault(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskShowDefects(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskShowPartition(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskShowSmart(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiskShowSpace(CVornCmdCLI* cli, CParamValueArray& params);

// "B:ID:L" for the TOLVAR flavour (3), "C:ID:L" for every other.
const char* VcDeviceColumnWord(unsigned oemFlavour);
// The listing's usage word of an initialisation state.
const char* VcDiskUsageWord(unsigned initState);
// The space listing's word of a partition's usage kind ("" for none).
const char* VcSpaceUsageWord(unsigned kind);
// Whether disk list shows the device: a disk, or a processor that is not
// one of the adapter's own enclosure managers (enclosure kind 3).
bool VcDiskListShows(const FSA_STORAGE_DEVICE_INFO& info);

std::string VcFormatDiskListHeading(unsigned oemFlavour, bool full);
std::string VcFormatDiskListLine(const FSA_STORAGE_DEVICE_INFO& info, bool full);
std::string VcFormatSmartHeading(unsigned oemFlavour, bool full);
std::string VcFormatSmartLine(const FSA_SMART_DATA& data, bool full, bool changeable);

#endif
