/*
 * Maps library statuses to message-catalogue numbers and fetches or stores their text. A
 * compile-time table is expanded from runs of consecutive statuses, each mapped onto consecutive
 * message numbers, and lookups scan it linearly for the first row with the status. The narrow
 * functions use the catalogue calls FsaGetStringA and FsaPutStringA with a 320-byte limit. The
 * wide functions convert through a narrow buffer of the same size.
 */
#include "fsa/core/status_text.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "fsa_errors.h"
#include "fsa_messages.h"

namespace {

// Runs of statuses mapped element by element onto runs of message numbers.
struct StatusRun {
    // Inclusive bounds. last >= first in every run.
    uint32_t first;
    uint32_t last;
    uint32_t firstMessage;
};

// The runs are in ascending status order. Statuses in the gaps, such as 52, 53 and 283, have no
// row and fall to the general text.
constexpr StatusRun kStatusRuns[] = {
    {1, 3, 1},
    {4, 4, 5},
    {5, 5, 10},
    {6, 9, 6},
    {10, 27, 11},
    {28, 31, 30},
    {32, 51, 36},
    {54, 65, 56},
    {66, 67, 72},
    {68, 69, 75},
    {70, 194, 79},
    {195, 198, 210},
    {199, 204, 204},
    {205, 214, 214},
    {215, 215, 226},
    {216, 217, 224},
    {218, 257, 227},
    {258, 282, 268},
    {284, 296, 293},
    {298, 303, 306},
    {304, 304, 8022},
    {305, 305, 441},
    {306, 306, 1027},
    {307, 307, 313},
    {308, 310, 315},
    {312, 315, 318},
    {316, 323, 326},
    {324, 327, 335},
    {328, 328, 565},
    {329, 336, 339},
    {337, 338, 350},
    {339, 341, 347},
    {342, 344, 352},
    {345, 346, 356},
    {347, 347, 360},
    {348, 348, 362},
    {349, 349, 361},
    {350, 352, 363},
    {353, 353, 566},
    {354, 354, 314},
    {355, 355, 366},
    {356, 356, 374},
    {357, 363, 367},
    {364, 368, 375},
    {369, 369, 267},
    {370, 370, 334},
    {371, 375, 380},
    {376, 384, 387},
    {385, 385, 567},
    {386, 393, 396},
    {394, 395, 406},
    {396, 396, 411},
    {397, 399, 442},
    {400, 402, 68},
    {403, 405, 408},
    {406, 406, 71},
    {407, 407, 386},
    {408, 408, 385},
    {409, 409, 445},
    {410, 410, 447},
    {411, 411, 569},
    {412, 412, 568},
    {413, 413, 446},
    {414, 416, 1094},
    {417, 418, 1105},
    {419, 420, 448},
    {421, 421, 451},
    {422, 422, 1104},
    {423, 427, 1107},
    {428, 434, 1123},
    {435, 435, 1148},
    {436, 438, 452},
    {439, 439, 1135},
    {440, 440, 455},
    {441, 441, 479},
    {442, 443, 456},
    {444, 445, 459},
    {446, 448, 412},
    {449, 451, 1136},
    {452, 455, 471},
    {456, 456, 458},
    {457, 459, 475},
    {461, 465, 461},
    {466, 466, 467},
    {467, 467, 466},
    {468, 468, 468},
    {469, 469, 416},
    {470, 470, 415},
    {471, 471, 1167},
    {472, 472, 469},
    {473, 473, 4},
    {474, 474, 470},
    {475, 475, 1171},
    {476, 476, 1175},
    {477, 477, 1177},
    {478, 478, 1179},
    {479, 480, 1181},
    {481, 482, 1184},
    {483, 494, 1187},
    {495, 495, 480},
    {496, 497, 34},
    {498, 498, 481},
    {499, 499, 355},
    {502, 502, 1173},
    {503, 503, 485},
    {504, 506, 482},
    {507, 507, 74},
    {508, 508, 486},
    {509, 509, 417},
    {510, 510, 488},
    {511, 512, 1239},
    {513, 514, 358},
    {515, 515, 478},
    {516, 517, 404},
    {518, 518, 489},
    {519, 519, 8001},
    {520, 520, 418},
    {521, 521, 8015},
    {522, 522, 492},
    {523, 524, 490},
    {525, 525, 493},
    {526, 528, 507},
    {529, 530, 323},
    {531, 531, 322},
    {532, 532, 325},
    {533, 533, 575},
    {534, 534, 8003},
    {535, 535, 510},
    {536, 539, 8016},
    {540, 540, 511},
    {542, 542, 8006},
    {543, 543, 576},
    {545, 545, 8007},
    {546, 546, 77},
    {547, 547, 450},
    {548, 548, 78},
    {549, 549, 8008},
    {550, 550, 8020},
    {551, 552, 513},
    {553, 553, 8009},
    {554, 574, 419},
    {575, 575, 8011},
    {576, 576, 515},
    {577, 577, 8010},
    {578, 578, 29},
    {579, 579, 440},
    {581, 581, 512},
    {582, 582, 8021},
    {583, 584, 8012},
    {585, 596, 494},
    {597, 597, 8014},
    {598, 602, 516},
    {603, 603, 506},
    {604, 604, 8035},
    {610, 620, 8023},
    {630, 630, 8036},
    {631, 634, 8037},
};

// Two statuses carry a second, identical row in the table.
constexpr uint32_t kDoubledStatuses[] = {393, 516};

// Adds one row per status in each run and one extra row per doubled status. The static_assert
// below catches any edit that changes the total.
constexpr size_t CountRows() {
    size_t n = 0;
    for (const StatusRun& run : kStatusRuns) n += run.last - run.first + 1;
    return n + sizeof(kDoubledStatuses) / sizeof(kDoubledStatuses[0]);
}

constexpr size_t kTableRows = CountRows();
static_assert(kTableRows == 611, "status text table has 611 rows");

using Table = std::array<FSA_STATUS_TEXT_ROW, kTableRows>;

// Writes the rows in run order. Status 12 falls in {10, 27, 11} and gets message 11 + (12 - 10) =
// 13. A doubled status gets its copy directly after itself; 393 in {386, 393, 396} gets message
// 403 twice.
constexpr Table BuildTable() {
    Table table{};
    size_t row = 0;
    for (const StatusRun& run : kStatusRuns) {
        for (uint32_t status = run.first; status <= run.last; ++status) {
            uint32_t message = run.firstMessage + (status - run.first);
            table[row++] = FSA_STATUS_TEXT_ROW{status, message};
            for (uint32_t doubled : kDoubledStatuses)
                if (doubled == status) table[row++] = FSA_STATUS_TEXT_ROW{status, message};
        }
    }
    return table;
}

constexpr Table StatusTextTable = BuildTable();

constexpr unsigned kTextBytes = 320;
constexpr uint32_t kNoTextMessage = 312;

}  // namespace

// rows must not be null.
const FSA_STATUS_TEXT_ROW* FsaStatusTextTable(size_t* rows) {
    *rows = StatusTextTable.size();
    return StatusTextTable.data();
}

// Returns the first matching row. On false, *message is left unchanged.
bool FsaStatusToMessage(FSA_STATUS status, uint32_t* message) {
    for (const FSA_STATUS_TEXT_ROW& row : StatusTextTable) {
        if (row.status == status) {
            *message = row.message;
            return true;
        }
    }
    return false;
}

// Returns 1 only when the status is known and its text was fetched. An unknown status still gets
// the general text when the catalogue has it, but returns 0.
int FsaGetErrorTextA(FSA_STATUS status, char* text) {
    if (text == nullptr) return 0;
    uint32_t message = 0;
    bool found = FsaStatusToMessage(status, &message);
    // The capacity handed to the catalogue, so the caller's buffer must hold 320 bytes.
    unsigned len = kTextBytes;
    if (!found) {
        // The general text; a catalogue without it leaves the text empty
        // rather than as the caller's buffer held it.
        if (FsaGetStringA(text, &len, kNoTextMessage) != FSA_MSG_OK) text[0] = '\0';
        return 0;
    }
    if (FsaGetStringA(text, &len, message) == FSA_MSG_OK) return 1;
    text[0] = '\0';  // not left as the caller's buffer held it
    return 0;
}

// The caller's buffer must hold 320 wide characters. The result is that of the narrow call.
int FsaGetErrorTextW(FSA_STATUS status, wchar_t* text) {
    if (text == nullptr) return 0;
    char narrow[kTextBytes] = {};
    int result = FsaGetErrorTextA(status, narrow);
    std::mbstowcs(text, narrow, kTextBytes);
    // mbstowcs writes no terminator when it fills all 320 places, so the last place is forced to
    // 0.
    text[kTextBytes - 1] = 0;
    return result;
}

// Returns 1 when FsaPutStringA answers 0. An unknown status returns 0 without calling the
// catalogue.
int FsaPutErrorTextA(FSA_STATUS status, char* text) {
    if (text == nullptr) return 0;
    uint32_t message = 0;
    if (!FsaStatusToMessage(status, &message)) return 0;
    unsigned len = kTextBytes;
    return FsaPutStringA(text, &len, message) == 0 ? 1 : 0;
}

int FsaPutErrorTextW(FSA_STATUS status, wchar_t* text) {
    if (text == nullptr) return 0;
    char narrow[kTextBytes] = {};
    // At most 319 bytes are converted into a zeroed buffer, so the narrow text always ends in a
    // terminator.
    std::wcstombs(narrow, text, kTextBytes - 1);
    int result = FsaPutErrorTextA(status, narrow);
    // The narrow text, which the put may have changed, is copied back only on success. Otherwise
    // the caller's wide text is left as it was.
    if (result == 1) std::mbstowcs(text, narrow, kTextBytes);
    return result;
}
