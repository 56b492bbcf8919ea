// The agent's reads of an adapter's physical devices and their SMART state.
#ifndef SNMPAGENT_DEVICE_SOURCE_H
#define SNMPAGENT_DEVICE_SOURCE_H

#include "fsa_devices.h"

// The status that ends a device walk.
constexpr FSA_STATUS kStsDeviceWalkEnd = 10;

// The device after previous (the first for null): 1 with info filled, 10
// after the last.
FSA_NODISCARD FSA_STATUS AgentNextStorageDevice(void* handle, const FSA_STORAGE_DEVICE* previous, FSA_STORAGE_DEVICE_INFO* info);
// The SMART record of one device.
FSA_NODISCARD FSA_STATUS AgentSmartOf(void* handle, const FSA_STORAGE_DEVICE* device, FSA_SMART_DATA* smart);

#endif
