// The table from library statuses to catalogue message numbers.
#ifndef FSA_CORE_STATUS_TEXT_H
#define FSA_CORE_STATUS_TEXT_H

#include <cstddef>
#include <cstdint>

#include "fsa_types.h"

struct FSA_STATUS_TEXT_ROW {
    uint32_t status;
    uint32_t message;
};

// The table as searched, front to back; the first row of a status wins.
const FSA_STATUS_TEXT_ROW* FsaStatusTextTable(size_t* rows);

// The message number of a status; false when the status has no row.
FSA_NODISCARD bool FsaStatusToMessage(FSA_STATUS status, uint32_t* message);

#endif
