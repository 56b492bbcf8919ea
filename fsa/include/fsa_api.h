// The FSA API: the exported entry points both programs call.
#ifndef FSA_API_H
#define FSA_API_H

#include "fsa_types.h"
#include "fsa_messages.h"
#include "fsa_threads.h"
#include "fsa_errors.h"
#include "fsa_trace.h"
#include "fsa_adapter.h"
#include "fsa_fib.h"
#include "fsa_remote.h"
#include "fsa_container.h"
#include "fsa_easy.h"
#include "fsa_file_system.h"
#include "fsa_open.h"
#include "fsa_tasks.h"
#include "fsa_devices.h"
#include "fsa_cache_nvram.h"
#include "fsa_disksets.h"

// Frees the handle table; handles still open must be closed first.
FSA_NODISCARD FSA_STATUS FsaUnloadAPI();

#endif
