/*
 * Checks how statuses turn into texts through FsaGetErrorTextA and FsaGetErrorTextW. A status with
 * a row gets that row's catalogue message and a return of 1. A status without a row gets catalogue
 * message 312 and a return of 0. FsaPutErrorTextA can replace a row's text, and CT_ThrowPartDone
 * can fill the text of FSA_STS_LEFT_PART_DONE. Text and Message read both sides of each
 * comparison, so every row is compared with the catalogue message it names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fsa/container/ct_steps.h"
#include "fsa/core/status.h"
#include "fsa/core/status_text.h"
#include "fsa_api.h"
#include "fsa_messages.h"

namespace {

// The buffer is not zeroed, so the returned string is only sound if FsaGetErrorTextA writes a
// terminated text in every case; the fallback test shows it does so for statuses without a row
// too. The return value is passed out through result: 1 for a row, 0 for the fallback.
std::string Text(FSA_STATUS status, int* result) {
    char text[320];
    *result = FsaGetErrorTextA(status, text);
    return text;
}

// len goes in as the buffer's capacity of 2048. A return of 0 is expected, and the failure message
// names the catalogue id that could not be read.
std::string Message(unsigned id) {
    char text[2048];
    unsigned len = sizeof text;
    EXPECT_EQ(0, FsaGetStringA(text, &len, id)) << id;
    return text;
}

// Unlike the phrase checks elsewhere, these texts are compared whole, including double spaces and
// trailing punctuation.
struct Telling {
    FSA_STATUS status;
    const char* text;
};

TEST(StatusText, TellingRowsGiveTheirTexts) {
    const Telling rows[] = {
        {1, "OK: The operation was successful."},
        {6, "General failure: The requested function failed."},
        {9, "The handle used in the call is not valid for this process."},
        {66, "The routine called with the specified parameters is not implemented yet."},
        {129, "The controller is paused. It must be resumed before the request can be executed."},
        {225, "The time requested for the automatic resumption of I/O for a controller is too long."},
        {299, "The controller was not in the pause I/O state. Unable to set SCSI ID."},
        {312, "The specified boot parameter does not exist.  Please check the spelling of the boot parameter."},
        {313, "All NVRAM boot parameter slots have been used.  The maximum number has been exceeded."},
        {514, "The requested function is not currently available on this operating system."},
    };
    // Each row must give its exact text and also report 1, which means the text came from a row of
    // its own.
    for (const Telling& row : rows) {
        int result = 0;
        EXPECT_EQ(row.text, Text(row.status, &result)) << row.status;
        EXPECT_EQ(1, result) << row.status;
    }
}

TEST(StatusText, StatusesWithoutRowFallBackToMessage312) {
    // The list takes in both ends of the range, 0 and 0xFFFFFFFF. Status 312 is absent from it: it
    // has a row of its own with a different text, so message 312 and status 312 are unrelated.
    const FSA_STATUS unmapped[] = {0, 52, 53, 283, 297, 311, 460, 500, 501, 541, 544, 580, 605, 0xFFFFFFFF};
    const std::string fallback = "ERROR TEXT: Could not translate message to its text description. ";
    // This pins the fallback to catalogue message 312 before the loop. result starts at 1, so a
    // call that returned 0 is visible.
    EXPECT_EQ(fallback, Message(312));
    for (FSA_STATUS status : unmapped) {
        int result = 1;
        EXPECT_EQ(fallback, Text(status, &result)) << status;
        EXPECT_EQ(0, result) << status;
    }
}

TEST(StatusText, EveryRowNamesACatalogueTextThatFitsTheCallersBuffer) {
    size_t rows = 0;
    const FSA_STATUS_TEXT_ROW* table = FsaStatusTextTable(&rows);
    ASSERT_EQ(611u, rows);
    for (size_t i = 0; i < rows; ++i) {
        int result = 0;
        std::string text = Text(table[i].status, &result);
        EXPECT_EQ(1, result) << "status " << table[i].status << " message " << table[i].message;
        // Every row's text must be exactly the catalogue message that row names, so no row can
        // point at a missing or altered message.
        EXPECT_EQ(Message(table[i].message), text);
    }
    uint32_t message = 0;
    // Message numbers need not match statuses: 479 maps to 1181 and 473 maps to 4.
    ASSERT_TRUE(FsaStatusToMessage(479, &message));
    EXPECT_EQ(1181u, message);
    ASSERT_TRUE(FsaStatusToMessage(473, &message));
    EXPECT_EQ(4u, message);
}

// A text put in is cut to the old text's length. If the old text had 30 characters, the 70 x's
// store as 30 x's, while a shorter text is stored whole. Status 52 has no row and takes nothing,
// and status 1 keeps its text.
TEST(StatusText, PutCutsAtTheOldLengthAndLeavesOtherStatuses) {
    int result = 0;
    const std::string old = Text(92, &result);
    std::string longer(old.size() + 40, 'x');
    EXPECT_EQ(1, FsaPutErrorTextA(92, longer.data()));
    EXPECT_EQ(std::string(old.size(), 'x'), Text(92, &result));
    char shorter[] = "short";
    EXPECT_EQ(1, FsaPutErrorTextA(92, shorter));
    EXPECT_EQ("short", Text(92, &result));
    char any[] = "never stored";
    EXPECT_EQ(0, FsaPutErrorTextA(52, any));
    EXPECT_EQ("OK: The operation was successful.", Text(1, &result));
    // This restores status 92's original text so that later tests see the catalogue wording;
    // const_cast is needed only because the API takes char*.
    EXPECT_EQ(1, FsaPutErrorTextA(92, const_cast<char*>(old.c_str())));
}

// A part-done report fills the status text of 320 bytes to its end: a text
// as long as its room is shown whole, and a cause is added only where it
// fits, a lost connection in its short form.
TEST(StatusText, PartDoneTextsAreShownWhole) {
    const std::string prefix = "The operation was not completed as a whole: ";
    // full is CT_PART_DONE_ROOM characters long. The check after the loop shows that the prefix,
    // full and the NUL add up to exactly the 320 bytes.
    const std::string full = std::string(CT_PART_DONE_ROOM - 1, 'x') + ".";
    struct Row {
        std::string what;
        FSA_STATUS cause;
        std::string shown;
    } rows[] = {
        {full, 0, full},
        {full, 630, full},
        {"Done in part.", 630,
         "Done in part. (The connection to the controller was lost: close the controller and open it again.)"},
    };
    for (const Row& row : rows) {
        // FsaCatchStatus hands back the status thrown inside the lambda. When the one-argument
        // call throws for a cause of 0, the two-argument call is never reached. With cause 630, a
        // full text has no room left for the cause, so it is dropped.
        const FSA_STATUS thrown = FsaCatchStatus([&] {
            if (row.cause == 0) CT_ThrowPartDone(row.what);
            CT_ThrowPartDone(row.what, row.cause);
        });
        EXPECT_EQ(FSA_STS_LEFT_PART_DONE, thrown);
        int result = 0;
        EXPECT_EQ(prefix + row.shown, Text(FSA_STS_LEFT_PART_DONE, &result));
        EXPECT_EQ(1, result);
    }
    EXPECT_EQ(320u, prefix.size() + full.size() + 1);
    (void)FsaFreeStringResources();  // the catalogue's own slot again
}

// The wide calls must give the same text and the same 1 or 0 results as the narrow calls for a
// status with a row (1) and one without (52).
TEST(StatusText, WideFormsMatchTheNarrowOnes) {
    wchar_t wide[320];
    EXPECT_EQ(1, FsaGetErrorTextW(1, wide));
    EXPECT_EQ(std::wstring(L"OK: The operation was successful."), wide);
    EXPECT_EQ(0, FsaGetErrorTextW(52, wide));
}

}  // namespace
