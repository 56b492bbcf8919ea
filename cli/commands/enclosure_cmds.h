// The enclosure commands: list the enclosure processors behind the open
// controller, show their status pages, and set their alarm, doors, fans,
// power supplies, monitor interval, temperature threshold and slots.
//
// Each command sends FsaEnclosureMgt requests; the printers are pure
// functions of a reply page.
#ifndef CLI_COMMANDS_ENCLOSURE_CMDS_H
#define CLI_COMMANDS_ENCLOSURE_CMDS_H

#include <cstdint>
#include <string>

#include "framework/param_values.h"
#include "fsa_types.h"

class CVornCmdCLI;

FSA_NODISCARD int DoEnclosureList(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureShowStatus(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureShowFan(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureShowPower(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureShowSlot(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureShowTemperature(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureSetAlarm(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureSetDoor(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureSetFan(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureSetInterval(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureSetPower(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureSetScsiid(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureSetTemperature(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureActivateSlot(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosureIdentifySlot(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoEnclosurePrepareSlot(CVornCmdCLI* cli, CParamValueArray& params);

// Printers of one reply page. id is the processor's address text; count the
// number of components (component -1: all of them); heading: print the
// heading first; busForm: "B:ID:L" instead of "C:ID:L".
struct VC_ENCL_PRINT {
    int enclosure = 0;
    std::string id;
    int component = -1;
    int count = 0;
    bool heading = true;
    bool busForm = false;
};
std::string VcEnclosureRows(const uint8_t* statusPage, const VC_ENCL_PRINT& p);   // the enclosure table
std::string VcFanRows(const uint8_t* statusPage, const VC_ENCL_PRINT& p);
std::string VcPowerRows(const uint8_t* statusPage, const VC_ENCL_PRINT& p);
std::string VcSlotRows(const uint8_t* statusPage, const VC_ENCL_PRINT& p);
std::string VcTemperatureRows(const uint8_t* statusPage, const VC_ENCL_PRINT& p);
std::string VcConfigRow(const uint8_t* configPage, const VC_ENCL_PRINT& p, bool full);
// The words of a slot status word.
std::string VcSlotStatusWords(uint32_t status);

#endif
