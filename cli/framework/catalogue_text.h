// Catalogue texts for the command line's help output.
#ifndef CLI_FRAMEWORK_CATALOGUE_TEXT_H
#define CLI_FRAMEWORK_CATALOGUE_TEXT_H

// Copies text number id into buf (size bytes, always terminated). Returns 1
// when the catalogue holds the number and the text fits, else 0 with buf
// holding the empty text.
int VcGetCatalogueText(unsigned id, char* buf, unsigned size);

#endif
