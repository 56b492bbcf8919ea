/*
 * Unloads the API by freeing the handle table, ignoring that call's result and always returning
 * success.
 */
#include "fsa_api.h"
#include "fsa/core/handle_table.h"

FSA_STATUS FsaUnloadAPI() {
    // Always 1.
    (void)UtilFreeHandleResources();
    return FSA_STS_SUCCESS;
}
