// vyxcli: the command line of the Vyx RAID adapters.
#include "framework/program.h"

int main(int argc, char** argv) { return VcProgramMain(argc, argv); }
