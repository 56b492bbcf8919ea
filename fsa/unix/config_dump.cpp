#include "fsa/unix/config_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/partition_cache.h"
#include "fsa/core/status.h"
#include "fsa/unix/trace.h"

namespace {

constexpr uint32_t kNvramImageBytes = 65536;  // what GET_NVRAM answers

void Put32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

FSA_NODISCARD bool WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Closes the dump file on every way out.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

void faos_MiscDumpConfigData(FSAAPI_CONTEXT* ctx, const char* path) {
    const uint32_t slices = CT_GetSliceCount(ctx);
    // The adapter's count sizes the image: no adapter has more slices than
    // its buses can carry, and a larger count is no image we can hold.
    if (slices > CT_MAX_SLICES) FsaThrowStatus(FSA_STS_DUMP_NO_MEMORY);
    const size_t length = kDumpSlicesOffset + static_cast<size_t>(slices) * kDumpSliceBytes;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[length]());
    if (!image) FsaThrowStatus(FSA_STS_DUMP_NO_MEMORY);

    // The file is made at its full length of zeros first. A symbolic link
    // planted at the name is not followed, and only a regular file is
    // written (a FIFO there would block the dump).
    FileCloser file{faux_OpenFixedFile(path, O_RDWR | O_CREAT, 0666)};
    if (file.fd < 0 || ftruncate(file.fd, 0) != 0 || !WriteAll(file.fd, image.get(), length))
        FsaThrowStatus(FSA_STS_DUMP_CREATE);

    Put32(image.get(), slices);
    SerialNumberT serial{};
    // A failure is thrown; only success returns.
    (void)CT_GetSerialNumber(ctx, &serial);
    std::memcpy(image.get() + kDumpSerialOffset, &serial, sizeof serial);
    // The adapter answers its whole NVRAM; the file keeps its first 8 KB.
    std::unique_ptr<uint8_t[]> nvram(new (std::nothrow) uint8_t[kNvramImageBytes]());
    if (!nvram) FsaThrowStatus(FSA_STS_DUMP_NO_MEMORY);
    CT_GetNvram(ctx, nvram.get());
    std::memcpy(image.get() + kDumpNvramOffset, nvram.get(), kDumpNvramBytes);
    for (uint32_t i = 0; i < slices; ++i) {
        uint8_t* at = image.get() + kDumpSlicesOffset + static_cast<size_t>(i) * kDumpSliceBytes;
        if (!CT_ReadData(ctx, at, kDumpSliceBytes, i, 0)) FsaThrowStatus(FSA_STS_DUMP_READ);
    }

    if (::lseek(file.fd, 0, SEEK_SET) != 0) {
        std::printf("MSC_DumpConfigData: can't seek %s\n", path);
        std::fflush(stdout);
        FsaThrowStatus(FSA_STS_DUMP_SEEK);
    }
    if (!WriteAll(file.fd, image.get(), length)) {
        std::printf("MSC_DumpConfigData: can't write\n");
        std::fflush(stdout);
        FsaThrowStatus(FSA_STS_DUMP_WRITE);
    }
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) FsaThrowStatus(FSA_STS_DUMP_WRITE);
}
