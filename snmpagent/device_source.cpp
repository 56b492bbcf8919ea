/*
 * Two thin reads from the storage library: the next physical device of an adapter, and one
 * device's SMART record.
 */
#include "device_source.h"

FSA_STATUS AgentNextStorageDevice(void* handle, const FSA_STORAGE_DEVICE* previous, FSA_STORAGE_DEVICE_INFO* info) {
    return FsaGetStorageDeviceInfo(handle, 1, previous, info);
}

FSA_STATUS AgentSmartOf(void* handle, const FSA_STORAGE_DEVICE* device, FSA_SMART_DATA* smart) {
    return FsaGetSmartDeviceInfo(handle, 0, device, smart);
}
