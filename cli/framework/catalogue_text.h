// Catalogue texts for the command line's help output.
#ifndef CLI_FRAMEWORK_CATALOGUE_TEXT_H
#define CLI_FRAMEWORK_CATALOGUE_TEXT_H

#include "fsa_types.h"

// Copies text number id into buf (size bytes, always terminated). Returns 1
// when the catalogue holds the number and the text fits. Otherwise returns 0:
// buf holds the empty text for a number the catalogue lacks, and the head of
// the text for one longer than the buffer.
FSA_NODISCARD int VcGetCatalogueText(unsigned id, char* buf, unsigned size);

#endif
