#include "fsa_api.h"
#include "fsa/core/handle_table.h"

FSA_STATUS FsaUnloadAPI() {
    UtilFreeHandleResources();
    return FSA_STS_SUCCESS;
}
