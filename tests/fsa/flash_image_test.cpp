// User flash image files and the flash transfers: chunk names, the file
// format and its checksum, save, compare and update against the emulated
// adapter, a table of damaged files that must be refused with the flash
// left as it was, and a seeded fuzz of image files.
//
// The fuzz runs VYX_UFI_FUZZ_ITERATIONS mutations (default 300); run it
// long with
//   VYX_UFI_FUZZ_ITERATIONS=100000 build/dev/fsa_tests --gtest_filter='FlashFiles.SeededFuzz*'
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_fixture.h"
#include "fsa/services/flash_image.h"
#include "fsa_enclosure.h"
#include "ufi_builder.h"

namespace {

using namespace ufitest;

// Each test gets a fresh temporary directory and an emulated adapter of type 12 with a fixed
// serial number; Load and GuardIntact together catch any write past the size given to the library.
class FlashFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
        char tmpl[] = "/tmp/vyx-ufi-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The adapter type decides which images the flash holds and the minimum build an update
        // takes; type 12 refuses build 3172 and type 5 has no images.
        a.ctx()->generalInfo.AdapterType = 12;
        a.ctx()->generalInfo.SerialNumber = 0x0A1B2C00;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    std::string Flash() { return a.emu.Control("flash 0 info"); }
    // The buffer is size + 64 bytes filled with 0xA5, but the library is told only size, so the
    // last 64 bytes must stay 0xA5.
    FSA_STATUS Load(const std::string& base, size_t size = FSA_UFI_BUFFER_SIZE) {
        buffer.assign(size + 64, 0xA5);
        return FsaCreateUFIfromFileEx(Path(base).c_str(), buffer.data(), size);
    }
    bool GuardIntact(size_t size) const {
        for (size_t i = size; i < buffer.size(); ++i)
            if (buffer[i] != 0xA5) return false;
        return true;
    }

    EmulatedAdapter a;
    std::string dir;
    std::vector<uint8_t> buffer;
};

// Rows show the chunk number written as two digits before the extension, an existing two-digit
// number replaced, ".ufi" lowercase or ".UFI" uppercase, and a dot in a directory name ignored.
TEST(UfiNames, ChunkFileNames) {
    const struct {
        const char* base;
        unsigned number;
        bool lower;
        const char* want;
    } rows[] = {
        {"fw.ufi", 1, true, "fw01.ufi"},       {"fw01.ufi", 2, true, "fw02.ufi"},
        {"x", 1, true, "x01.ufi"},             {"fw.ufi", 3, false, "fw03.UFI"},
        {".ufi", 1, true, ".ufi01.ufi"},       {"a.b", 1, true, "a.b01.ufi"},
        {"/tmp/my.dir/fw", 1, true, "/tmp/my.dir/fw01.ufi"},  // a dot of a directory is not an extension
        {"dir/fw05.bin", 6, true, "dir/fw06.ufi"}, {"a0b.ufi", 1, true, "a0b01.ufi"},
    };
    for (const auto& r : rows) EXPECT_EQ(createFilename(r.base, r.number, r.lower), r.want) << r.base;
}

// Build 123 is written as four digits, B0123, followed by 0x1A and a zero; the 32-byte title ends
// in zero.
TEST(UfiNames, TitleOfABuild) {
    char title[32];
    UfiTitle(123, title);
    const char want[] = "Korvane User Flash Image B0123\x1A";
    EXPECT_EQ(std::memcmp(title, want, sizeof want), 0);  // the 0x1A and a zero byte
    EXPECT_EQ(title[31], 0);
}

// The saved total is 116 + 65536 + 2097152 = 2162804 bytes; the first chunk takes 1000000 of them,
// and the second holds its own 116-byte header plus the remaining 1162804.
TEST_F(FlashFiles, SaveWritesTwoChunksWithTheChecksumIdentity) {
    ASSERT_EQ(FsaReadFlashToFile(a.handle(), Path("fw.ufi").c_str(), 0), 1u);
    const std::vector<uint8_t> one = ReadFile(Path("fw01.ufi")), two = ReadFile(Path("fw02.ufi"));
    EXPECT_EQ(one.size(), 1000000u);
    EXPECT_EQ(two.size(), 116u + 1162804u);
    UFI_FILE_HEADER h;
    std::memcpy(&h, one.data(), sizeof h);
    EXPECT_EQ(std::string(h.title, 24), "Korvane User Flash Image");
    EXPECT_EQ(h.build, 3172u);
    EXPECT_EQ(h.chunkCount, 2u);
    EXPECT_EQ(h.imageCount, 2u);
    EXPECT_EQ(h.totalSize, 116u + 65536u + 2097152u);
    // The complement is the bitwise NOT of the checksum, and its top 16 bits are all ones, so the
    // checksum fits in 16 bits.
    EXPECT_EQ(h.complement, ~h.checksum);
    EXPECT_EQ(h.complement >> 16, 0xFFFFu);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h.controllerId[i], kControllerId[i]);
    UFI_IMAGE_HEADER bios, kernel;
    // The 76-byte file header is followed by 20-byte image headers at 76 and 96, which puts the
    // first image at 116 = 76 + 2 * 20.
    std::memcpy(&bios, one.data() + 76, 20);
    std::memcpy(&kernel, one.data() + 96, 20);
    EXPECT_EQ(bios.type, 6u);
    EXPECT_EQ(bios.offset, 116u);
    EXPECT_EQ(kernel.type, 5u);
    EXPECT_EQ(kernel.offset, 116u + 65536u);
    EXPECT_EQ(kernel.build, 3172u);
    // Header, image headers and data sum to the stored checksum.
    std::vector<uint8_t> all(one);
    // The second chunk's first 116 bytes are its header, so only its data joins the first chunk
    // for the sum.
    all.insert(all.end(), two.begin() + 116, two.end());
    EXPECT_EQ(Sum(all.data(), all.size()), h.checksum);

    // Existing files are kept unless overwriting is allowed.
    EXPECT_EQ(FsaReadFlashToFile(a.handle(), Path("fw.ufi").c_str(), 0), FSA_STS_UFI_EXISTS);
    EXPECT_EQ(FsaReadFlashToFile(a.handle(), Path("fw.ufi").c_str(), 1), 1u);
    EXPECT_EQ(FsaReadFlashToFile(a.handle(), Path("no/such/dir/fw").c_str(), 0), FSA_STS_FLASH_FILE_WRITE_FAILED);
    // An adapter type without flash images writes nothing and says so.
    a.ctx()->generalInfo.AdapterType = 5;
    EXPECT_EQ(FsaReadFlashToFile(a.handle(), Path("none").c_str(), 0), FSA_STS_FLASH_READ_FAILED);
    EXPECT_TRUE(ReadFile(Path("none01.ufi")).empty());
}

// A 5-byte image at 116 puts the next one at 124, so image offsets are rounded up to 4 bytes: 116
// + 5 = 121 becomes 124.
TEST_F(FlashFiles, OffsetsOfSmallImages) {
    UfiSet set = MakeSet({{6, Bios(5, 1)}, {5, Bios(8, 2)}}, 4600);
    EXPECT_EQ(set.headers[0].offset, 116u);
    EXPECT_EQ(set.headers[1].offset, 124u);
    set.Write(Path("small"), {});
    ASSERT_EQ(Load("small"), 1u);
    EXPECT_TRUE(GuardIntact(FSA_UFI_BUFFER_SIZE));
}

TEST_F(FlashFiles, SavedFilesCompareAndALaterBuildUpdates) {
    ASSERT_EQ(FsaReadFlashToFile(a.handle(), Path("fw.ufi").c_str(), 0), 1u);
    ASSERT_EQ(Load("fw.ufi"), 1u);
    // The second argument chooses the mode: 0 compares the loaded set with the flash and 1 writes
    // it.
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 0, a.handle()), 1u);
    // Build 3172 is below what adapter type 12 takes.
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 1, a.handle()), FSA_STS_FLASH_BUILD_TOO_OLD);

    const std::string before = Flash();
    // The new set is build 4600 in two chunks split at 700000; it differs from the flash until
    // written, then compares equal, and the old files no longer do.
    UfiSet set = MakeSet({{6, Bios(65536, 9)}, {5, Kernel(2097152, 4600, 3)}}, 4600, 2);
    set.Write(Path("new"), {700000});
    ASSERT_EQ(Load("new"), 1u);
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 0, a.handle()), FSA_STS_FLASH_COMPARE_DIFFERS);
    ASSERT_EQ(FsaUpdateFlashImages(buffer.data(), 1, a.handle()), 1u);
    EXPECT_NE(Flash(), before);
    EXPECT_NE(Flash().find("kernel build 4600"), std::string::npos) << Flash();
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 0, a.handle()), 1u);
    // The old files no longer match.
    ASSERT_EQ(Load("fw.ufi"), 1u);
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 0, a.handle()), FSA_STS_FLASH_COMPARE_DIFFERS);
}

TEST_F(FlashFiles, MinimumBuildsAndSkippedImages) {
    UfiSet old = MakeSet({{5, Kernel(4096, 4526, 1)}}, 4526);
    old.Write(Path("old"), {});
    ASSERT_EQ(Load("old"), 1u);
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 1, a.handle()), FSA_STS_FLASH_BUILD_TOO_OLD);
    // Compare mode does not check the minimum build, so an old file only reports a difference.
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 0, a.handle()), FSA_STS_FLASH_COMPARE_DIFFERS);  // never 603
    // Images of types 3 and 13 are neither written nor compared.
    const std::string before = Flash();
    UfiSet skipped = MakeSet({{3, Bios(64, 1)}, {13, Bios(64, 2)}}, 4600);
    skipped.Write(Path("skip"), {});
    ASSERT_EQ(Load("skip"), 1u);
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 1, a.handle()), 1u);
    EXPECT_EQ(Flash(), before);
}

TEST_F(FlashFiles, AnUpdateNeedsAWritableOpenAndTheLoadedSet) {
    // The update accepts only the buffer of the last successful load: an identical copy elsewhere
    // is refused as corrupt, read-only access refuses writing but still compares, and a failed
    // load leaves the earlier buffer refused.
    UfiSet set = MakeSet({{5, Kernel(4096, 4600, 1)}}, 4600);
    set.Write(Path("k"), {});
    ASSERT_EQ(Load("k"), 1u);
    std::vector<uint8_t> other(buffer);
    EXPECT_EQ(FsaUpdateFlashImages(other.data(), 1, a.handle()), FSA_STS_UFI_CORRUPT);
    a.ctx()->access = FSA_ACC_READ_ONLY;
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 1, a.handle()), FSA_STS_ACCESS_DENIED_WRITE);
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 0, a.handle()), FSA_STS_FLASH_COMPARE_DIFFERS);
    // A failed load leaves nothing to update.
    a.ctx()->access = FSA_ACC_READ_WRITE;
    EXPECT_EQ(Load("missing"), FSA_STS_UFI_MISSING);
    EXPECT_EQ(FsaUpdateFlashImages(buffer.data(), 1, a.handle()), FSA_STS_UFI_CORRUPT);
}

TEST_F(FlashFiles, InterruptedUpdateLeavesTheOldImage) {
    UfiSet set = MakeSet({{5, Kernel(2097152, 4600, 5)}}, 4600);
    set.Write(Path("k"), {});
    ASSERT_EQ(Load("k"), 1u);
    const std::string before = Flash();
    // The emulator fails one transfer partway; the flash is left as it was and the next update
    // succeeds from the start.
    ASSERT_EQ(a.emu.Control("fail scsi 82 errno EIO skip 500"), "ok");
    EXPECT_NE(FsaUpdateFlashImages(buffer.data(), 1, a.handle()), 1u);
    EXPECT_EQ(Flash(), before);
    // The next transfer starts afresh and completes.
    ASSERT_EQ(FsaUpdateFlashImages(buffer.data(), 1, a.handle()), 1u);
    EXPECT_NE(Flash(), before);
}

// Damaged files: each is refused with its status, the caller's buffer is
// never written past its size and the flash stays as it was.
TEST_F(FlashFiles, DamagedFilesAreRefused) {
    // Every case starts from the same BIOS and kernel images at build 4600, split into two chunks
    // at half the data.
    const std::vector<Image> images = {{6, Bios(4096, 7)}, {5, Kernel(20000, 4600, 9)}};
    struct Case {
        const char* name;
        // change edits the set before writing; Seal then recomputes the sums so only the intended
        // field is wrong, unless reseal is false.
        std::function<void(UfiSet&)> change;   // before the files are written (then resealed unless noted)
        std::function<void(const std::string& stem)> damage;  // on the written files
        FSA_STATUS load;
        FSA_STATUS update = 0;  // when the load succeeds
        bool reseal = true;
    };
    // Cuts by bytes from the end: the "image headers" case leaves 100 bytes, past the 76-byte
    // header but short of 116, and the "header" case leaves 50.
    auto truncate = [](const std::string& path, long by) {
        std::vector<uint8_t> f = ReadFile(path);
        f.resize(f.size() - static_cast<size_t>(by));
        WriteFile(path, f);
    };
    auto patch = [](const std::string& path, size_t at, uint32_t value) {
        std::vector<uint8_t> f = ReadFile(path);
        std::memcpy(f.data() + at, &value, 4);
        WriteFile(path, f);
    };
    const Case cases[] = {
        {"truncated last chunk", nullptr, [&](const std::string& s) { truncate(s + "02.ufi", 10); }, FSA_STS_UFI_CORRUPT},
        {"missing chunk", nullptr, [&](const std::string& s) { unlink((s + "02.ufi").c_str()); }, FSA_STS_UFI_MISSING},
        {"data byte flipped", nullptr,
         [&](const std::string& s) {
             std::vector<uint8_t> f = ReadFile(s + "02.ufi");
             f[200] ^= 0x40;
             WriteFile(s + "02.ufi", f);
         },
         FSA_STS_UFI_CORRUPT},
        {"second chunk of another build", nullptr, [&](const std::string& s) { patch(s + "02.ufi", 72, 4601); },
         FSA_STS_UFI_OTHER_BUILD},
        {"second chunk numbered 3", nullptr, [&](const std::string& s) { patch(s + "02.ufi", 60, 3); },
         FSA_STS_UFI_BAD_CHUNK},
        {"second chunk without title", nullptr, [&](const std::string& s) { patch(s + "02.ufi", 0, 0x21212121); },
         FSA_STS_UFI_OPEN_FAILED},
        {"first file without title", nullptr, [&](const std::string& s) { patch(s + "01.ufi", 4, 0x21212121); },
         FSA_STS_UFI_OPEN_FAILED},
        {"33 images", [](UfiSet& set) { set.header.imageCount = 33; }, nullptr, FSA_STS_UFI_BAD_CHUNK},
        {"image headers cut short", nullptr, [&](const std::string& s) { truncate(s + "01.ufi", ReadFile(s + "01.ufi").size() - 100); },
         FSA_STS_UFI_BAD_CHUNK},
        {"header cut short", nullptr, [&](const std::string& s) { truncate(s + "01.ufi", ReadFile(s + "01.ufi").size() - 50); },
         FSA_STS_UFI_MISSING},
        {"total larger than the buffer", [](UfiSet& set) { set.header.totalSize = FSA_UFI_BUFFER_SIZE + 1; }, nullptr,
         FSA_STS_UFI_CORRUPT},
        {"total smaller than the headers", [](UfiSet& set) { set.header.totalSize = 50; }, nullptr, FSA_STS_UFI_CORRUPT},
        {"total smaller than the data", [](UfiSet& set) { set.header.totalSize -= 8; }, nullptr, FSA_STS_UFI_CORRUPT},
        {"trailing data", nullptr,
         [&](const std::string& s) {
             std::vector<uint8_t> f = ReadFile(s + "02.ufi");
             f.resize(f.size() + 16, 0);
             WriteFile(s + "02.ufi", f);
         },
         FSA_STS_UFI_CORRUPT},
        {"image beyond the total", [](UfiSet& set) { set.headers[1].offset = set.header.totalSize - 4; }, nullptr,
         FSA_STS_UFI_CORRUPT},
        {"image size wrapping", [](UfiSet& set) { set.headers[1].size = 0xFFFFFFF0u; }, nullptr, FSA_STS_UFI_CORRUPT},
        {"image offset inside the headers", [](UfiSet& set) { set.headers[0].offset = 8; }, nullptr,
         FSA_STS_UFI_CORRUPT},
        {"image checksum wrong", [](UfiSet& set) { set.headers[0].checksum ^= 1; }, nullptr, FSA_STS_UFI_CORRUPT},
        {"complement wrong", [](UfiSet& set) { set.header.complement ^= 0x10000; }, nullptr, FSA_STS_UFI_CORRUPT, 0,
         false},
        {"chunk count too high", [](UfiSet& set) { set.header.chunkCount = 3; }, nullptr, FSA_STS_UFI_CORRUPT},
        {"chunk count 0", [](UfiSet& set) { set.header.chunkCount = 0; }, nullptr, FSA_STS_UFI_CORRUPT},
        {"kernel larger than the flash", [](UfiSet& set) { set.headers[1].size = 2097153; }, nullptr, FSA_STS_UFI_CORRUPT},
        {"another controller", [](UfiSet& set) { set.header.controllerId[3] = 0x0291; }, nullptr, 1,
         FSA_STS_FLASH_WRONG_CONTROLLER},
        {"build too old", [](UfiSet& set) { set.header.build = 4526; UfiTitle(4526, set.header.title); }, nullptr, 1,
         FSA_STS_FLASH_BUILD_TOO_OLD},
    };
    const std::string before = Flash();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UfiSet set = MakeSet(images, 4600, 2);
        if (c.change) {
            c.change(set);
            if (c.reseal) set.Seal();
        }
        // The case's position in the table names its files, so no case reads another's.
        const std::string stem = Path(std::string("d") + std::to_string(&c - cases));
        set.Write(stem, {set.data.size() / 2});
        if (c.damage) c.damage(stem);
        const size_t size = 1 << 20;
        // Load takes the name relative to dir, so the directory and its slash are stripped.
        EXPECT_EQ(Load(stem.substr(dir.size() + 1), size), c.load);
        EXPECT_TRUE(GuardIntact(size));
        // An update is tried even after a failed load and must not succeed; after a good load it
        // must give the case's status.
        const FSA_STATUS update = FsaUpdateFlashImages(buffer.data(), 1, a.handle());
        if (c.load == 1) {
            EXPECT_EQ(update, c.update);
        } else {
            EXPECT_NE(update, 1u);
        }
        EXPECT_EQ(Flash(), before);
        // After each case the emulator reports no flash session left open.
        EXPECT_EQ(a.emu.Control("flash 0 session"), "ok none");
    }
}

// Random damage to image files: no load writes past the buffer, a file
// that does not load never reaches the flash, and a set that loads stays
// inside its announced size.
TEST_F(FlashFiles, SeededFuzzOfImageFiles) {
    // The seed is fixed so a failing iteration can be reproduced; only the count comes from the
    // environment.
    const char* env = std::getenv("VYX_UFI_FUZZ_ITERATIONS");
    const long iterations = env != nullptr ? std::atol(env) : 300;
    const uint32_t seed = 0x5EED17;
    std::mt19937 rng(seed);
    // Three images, one of skipped type 3, split across two chunks at 1800 bytes.
    UfiSet set = MakeSet({{6, Bios(1500, 3)}, {5, Kernel(3000, 4600, 4)}, {3, Bios(77, 5)}}, 4600, 2);
    set.Write(Path("orig"), {1800});
    const std::vector<uint8_t> one = ReadFile(Path("orig01.ufi")), two = ReadFile(Path("orig02.ufi"));
    const std::string before = Flash();
    const size_t size = 8192;
    // Values placed into header words: small counts, the header sizes 32, 76 and 116, sign and
    // wrap edges, the buffer size and one either side, and a large count.
    const uint32_t boundaries[] = {0, 1, 2, 3, 4, 31, 32, 33, 75, 76, 77, 116, 0x7FFFFFFF, 0x80000000u,
                                   0xFFFFFFFFu, 0xFFFFFFFCu, size - 1, size, size + 1, 1000000};
    long loaded = 0;
    for (long it = 0; it < iterations; ++it) {
        std::vector<uint8_t> f1 = one, f2 = two;
        // One to four mutations per iteration, each hitting the second chunk one time in three.
        const int mutations = 1 + static_cast<int>(rng() % 4);
        for (int m = 0; m < mutations; ++m) {
            std::vector<uint8_t>& f = (rng() % 3 == 0) ? f2 : f1;
            if (f.empty()) continue;
            switch (rng() % 6) {
            case 0: f[rng() % f.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 1: f[rng() % f.size()] = static_cast<uint8_t>(rng()); break;
            case 2: {  // a header or image-header word
                // rng() % 136 rounded down to a multiple of 4 picks a word inside the 76-byte
                // header or the first three image headers (76 + 3 * 20 = 136).
                const size_t at = (rng() % (76 + 60)) & ~size_t{3};
                if (at + 4 <= f.size()) {
                    const uint32_t v = boundaries[rng() % (sizeof boundaries / sizeof boundaries[0])];
                    std::memcpy(f.data() + at, &v, 4);
                }
                break;
            }
            // Shrinks to a random length below the current one, possibly 0.
            case 3: f.resize(rng() % f.size()); break;
            case 4: f.resize(f.size() + rng() % 64, static_cast<uint8_t>(rng())); break;
            // Adding d to one byte and subtracting it from another keeps every byte sum, so only
            // the other checks can refuse the file.
            default: {  // a value added to one byte and taken from another keeps the sums
                const size_t x = rng() % f.size(), y = rng() % f.size();
                const uint8_t d = static_cast<uint8_t>(1 + rng() % 8);
                f[x] = static_cast<uint8_t>(f[x] + d);
                f[y] = static_cast<uint8_t>(f[y] - d);
                break;
            }
            }
        }
        WriteFile(Path("fz01.ufi"), f1);
        // One time in sixteen the second chunk is removed instead of written.
        if (rng() % 16 == 0) unlink(Path("fz02.ufi").c_str());
        else WriteFile(Path("fz02.ufi"), f2);
        const FSA_STATUS status = Load("fz", size);
        ASSERT_TRUE(GuardIntact(size)) << "iteration " << it << " wrote past the buffer";
        // A set that loads must fit the buffer, keep its image count within UFI_MAX_IMAGES and
        // keep every image within its total, summed in 64 bits so a wrapping offset plus size is
        // caught.
        if (status == 1) {
            ++loaded;
            UFI_FILE_HEADER h;
            std::memcpy(&h, buffer.data(), sizeof h);
            ASSERT_LE(h.totalSize, size);
            ASSERT_LE(h.imageCount, UFI_MAX_IMAGES);
            for (uint32_t i = 0; i < h.imageCount; ++i) {
                UFI_IMAGE_HEADER ih;
                std::memcpy(&ih, buffer.data() + 76 + 20 * i, 20);
                ASSERT_LE(static_cast<uint64_t>(ih.offset) + ih.size, h.totalSize);
            }
            continue;
        }
        // A set that did not load must never update the flash; the flash text is compared only
        // every 50th iteration.
        ASSERT_NE(FsaUpdateFlashImages(buffer.data(), 1, a.handle()), 1u) << "iteration " << it;
        if (it % 50 == 0) {
            ASSERT_EQ(Flash(), before) << "iteration " << it;
        }
    }
    EXPECT_EQ(Flash(), before);
    EXPECT_EQ(a.emu.Control("flash 0 session"), "ok none");
    // The count of loading mutations is written to the test report.
    RecordProperty("loaded", static_cast<int>(loaded));
}

}  // namespace
