#include "device_source.h"

// The device entry points come with the library's device layer; a library
// built without it lists no devices.
FSA_STATUS FsaGetStorageDeviceInfo(void* handle, int next, const FSA_STORAGE_DEVICE* device,
                                   FSA_STORAGE_DEVICE_INFO* info) __attribute__((weak));
FSA_STATUS FsaGetSmartDeviceInfo(void* handle, int next, const FSA_STORAGE_DEVICE* device, FSA_SMART_DATA* data)
    __attribute__((weak));

FSA_STATUS AgentNextStorageDevice(void* handle, const FSA_STORAGE_DEVICE* previous, FSA_STORAGE_DEVICE_INFO* info) {
    if (FsaGetStorageDeviceInfo == nullptr) return kStsDeviceWalkEnd;
    return FsaGetStorageDeviceInfo(handle, 1, previous, info);
}

FSA_STATUS AgentSmartOf(void* handle, const FSA_STORAGE_DEVICE* device, FSA_SMART_DATA* smart) {
    if (FsaGetSmartDeviceInfo == nullptr) return kStsDeviceWalkEnd;
    return FsaGetSmartDeviceInfo(handle, 0, device, smart);
}
