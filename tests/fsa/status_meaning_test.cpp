// Status texts say what their own status means. The status-to-text table maps
// many statuses to a message of another number, so each text is checked
// through the table, never by message number.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "fsa/core/status_text.h"
#include "fsa_api.h"

namespace {

// The buffer is zeroed and is as large as callers' buffers, so a call that writes nothing gives an
// empty string. A return of 1 means the status has a row of its own, and the status is streamed so
// that a failure names it.
std::string StatusText(FSA_STATUS status) {
    char text[320] = {};
    EXPECT_EQ(1, FsaGetErrorTextA(status, text)) << status;
    return text;
}

struct Meaning {
    FSA_STATUS status;
    // The phrase is found as a substring, so the text may say more around it; several statuses
    // share a phrase, such as "too long" for 71 and 233.
    const char* phrase;  // the words the status's text must hold
};

// Statuses whose meaning is fixed where the library or the command line
// returns them, with the phrase their text must carry.
const Meaning kMeanings[] = {
    {3, "controller was not found"},
    {5, "too small"},
    {8, "adapter name was not specified"},
    {10, "no more devices"},
    {11, "container does not exist"},
    {13, "no more partitions"},
    {14, "No partition"},
    {17, "no more containers"},
    {20, "DOS partition or a boot record"},
    {22, "container type is not valid"},
    {23, "already exists"},
    {25, "different sizes"},
    {26, "chunk size"},
    {27, "Too many disk drives"},
    {36, "SCSI bus does not exist"},
    {37, "rejected the request"},
    {38, "or gave a count or length larger than the reply can hold"},
    {39, "partition information"},
    {41, "container number is not valid"},
    {42, "locked"},
    {43, "could not be moved"},
    {46, "could not be extended"},
    {47, "mirror could not be created"},
    {54, "could not be split"},
    {56, "could not be locked"},
    {59, "neither local nor remote"},
    {57, "could not be unlocked"},
    {71, "too long"},
    {72, "device refused the SCSI command"},
    {73, "No more controllers can be opened"},
    {75, "not a broken mirror"},
    {80, "not locked"},
    {81, "management library is too old"},
    {84, "driver is too old"},
    {85, "firmware is not compatible"},
    {87, "driver is too new"},
    {88, "did not accept the revision"},
    {91, "Not enough memory"},
    {93, "holds data"},
    {96, "not enough space to scrub"},
    {98, "scrub of the container could not be started"},
    {100, "task was not found"},
    {103, "not a mirror"},
    {104, "read-only"},
    {105, "read-write"},
    {107, "made of other containers"},
    {108, "could not be promoted"},
    {110, "longer than one packet"},
    {115, "could not pause I/O"},
    {116, "could not resume I/O"},
    {122, "read-write access"},
    {123, "access mode of the open"},
    {124, "direct requests"},
    {134, "already opened for read-write access by another program"},
    {138, "containers built of containers can be larger"},
    {143, "is read-only"},
    {145, "task is running"},
    {146, "smallest container size"},
    {147, "multiples of 64 KB"},
    {150, "overlap"},
    {151, "not a volume set"},
    {155, "cannot be suspended or resumed"},
    {162, "dump file could not be created"},
    {168, "no entry"},
    {176, "cannot be stopped"},
    {183, "snapshot could not be created"},
    {184, "snapshot could not be removed"},
    {185, "not a snapshot container"},
    {211, "at least three spaces"},
    {213, "operating system is not supported"},
    {226, "100 or less"},
    {227, "No computer name"},
    {233, "too long"},
    {234, "domain"},
    {253, "TCPIP, NETBEUI or SPX"},
    {257, "enclosure management request failed"},
    {264, "enclosure command is not valid"},
    {290, "No free space"},
    {298, "SCSI ID"},
    {301, "paused"},
    {302, "refused to update the partition"},
    {304, "soft error state that is not known"},
    {310, "at least 32 MB"},
    {330, "changed during the request"},
    {334, "exactly two spaces"},
    {336, "No event is waiting"},
    {340, "read cache size is too small"},
    {383, "SMART is not supported"},
    {388, "hidden container number"},
    {401, "0 to 23"},
    {403, "not a RAID-5 set"},
    {405, "no dead partition"},
    {414, "already exists"},
    {418, "partner controller could not be opened"},
    {422, "/netware"},
    {425, "disk set was not found"},
    {426, "no disk set"},
    {428, "already belongs to a disk set"},
    {429, "different kinds of channels"},
    {434, "does not own the disk set"},
    {439, "All drives"},
    {461, "not all in one disk set"},
    {463, "/netware"},
    {472, "Snapshots are not supported"},
    {473, "adapter name is not valid"},
    {484, "Permission"},
    {486, "mutex could not be acquired"},
    {493, "thread could not be created"},
    {506, "No container verification task"},
    {511, "label already exists"},
    {512, "partner came online"},
    {519, "largest number of disk sets (32)"},
    {521, "exactly two spaces; a different number"},
    {522, "refused to create the container"},
    {527, "/always"},
    {528, "256 partitions"},
    {534, "holds containers"},
    {545, "more than one controller"},
    {549, "more than one container"},
    {553, "not a failover spare"},
    {575, "clustered"},
    {577, "chunk size cannot be specified"},
    {581, "largest number of partitions"},
    {582, "refused the disk set request: the drive or the disk set"},
    {583, "single entry volume sets"},
    {591, "flash image title"},
    {593, "different builds"},
    {595, "checksums"},
    {597, "at least 1 millisecond"},
    {599, "Soft errors are not supported"},
    {602, "reconditioning"},
    {603, "older than this controller needs"},
    {604, "not completed as a whole"},
    {610, "attached, but its containers could not be brought online"},
    {611, "detached, but some of its containers could not be taken offline"},
    {612, "deleted, but the host disks"},
    {613, "created, but some drives"},
    {614, "could not be added to the disk set"},
    {615, "could not be removed from the disk set"},
    {616, "left the disk set, but the containers on it"},
    {617, "initialized, but the disk set could not be deleted"},
    {618, "file system of the container was cleared, but"},
    {619, "The offset is beyond"},
    {620, "The size is beyond"},
    {630, "Close the controller and open it again"},
    {631, "belongs to the cluster partner controller"},
    {632, "The drive holds a container of the cluster partner controller"},
    {633, "The drive is in a disk set of the cluster partner controller"},
    {634, "use the /unconditional switch to initialize it again"},
};

// sizeof counts the closing NUL, so the comparison below uses sizeof kGeneralLead - 1 characters.
const char kGeneralLead[] = "The request could not be completed (status ";

TEST(StatusMeaning, StatusesWithAMeaningSayIt) {
    // The text is read again only when building the failure message, so that the message shows the
    // whole text next to the missing phrase.
    for (const Meaning& m : kMeanings)
        EXPECT_NE(std::string::npos, StatusText(m.status).find(m.phrase))
            << "status " << m.status << ": \"" << StatusText(m.status) << "\" lacks \"" << m.phrase << "\"";
}

// Every row of the table: a text that fits the callers' 320-byte buffer, no
// text shared by two statuses, and a general text only for a status with no
// meaning of its own, naming that status and no other.
TEST(StatusMeaning, EveryRowHasATextOfItsOwnStatus) {
    size_t rows = 0;
    const FSA_STATUS_TEXT_ROW* table = FsaStatusTextTable(&rows);
    // The row count is pinned so that an added or dropped row stops the test here instead of
    // passing unnoticed.
    ASSERT_EQ(611u, rows);
    // This is the set of statuses in kMeanings, which must never get the general text.
    std::set<FSA_STATUS> meaningful;
    for (const Meaning& m : kMeanings) meaningful.insert(m.status);
    // This maps each text to the first status seen with it, so a text shared by two statuses is
    // caught.
    std::map<std::string, FSA_STATUS> owner;
    for (size_t i = 0; i < rows; ++i) {
        const FSA_STATUS status = table[i].status;
        const std::string text = StatusText(status);
        // The test stops at the first empty text, since the zeroed buffer means the lookup wrote
        // nothing.
        ASSERT_FALSE(text.empty()) << status;
        // Less than 320 leaves room for the closing NUL in the callers' 320-byte buffer.
        EXPECT_LT(text.size(), 320u) << status;
        // emplace keeps an existing key. If statuses 5 and 7 gave the same text, the emplace for 7
        // would find 5's entry, seen.first->second would be 5, and the check would report both
        // statuses.
        auto seen = owner.emplace(text, status);
        EXPECT_EQ(status, seen.first->second) << "statuses " << status << " and " << seen.first->second
                                              << " share \"" << text << "\"";
        // compare with a length of 0 to n tests only the opening characters, so this is a
        // starts-with check.
        if (text.compare(0, sizeof kGeneralLead - 1, kGeneralLead) == 0) {
            EXPECT_EQ(0u, meaningful.count(status)) << "status " << status << " has a general text";
            // The general text must name its own status, right up to the first ')'. For a row of
            // status 400, the text must begin with the lead followed by "400)".
            EXPECT_EQ(std::string(kGeneralLead) + std::to_string(status) + ")", text.substr(0, text.find(')') + 1))
                << "row " << i;
        } else {
            // A text with a meaning of its own must never carry the "(status " form, so it cannot
            // pass for a general text.
            EXPECT_EQ(std::string::npos, text.find("(status ")) << status << ": " << text;
        }
    }
}

}  // namespace
