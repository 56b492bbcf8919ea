// A command-line object for tests: collects every output in strings.
#ifndef TESTS_CLI_CLI_CAPTURE_H
#define TESTS_CLI_CLI_CAPTURE_H

#include <string>

#include "framework/cli_object.h"
#include "framework/command_tree.h"
#include "framework/vcos.h"

class CaptureCli : public CVornCmdCLI {
public:
    std::string out;
    std::string status;
    void DisplayOutput(const char* t) override { out += t; }
    void DisplayAsyncOutput(const char* t) override { out += t; }
    void DisplayStatusOutput(const char* t) override { status += t; }
    std::string Take() {
        std::string s;
        s.swap(out);
        return s;
    }
};

// Context of a host with no adapter open, or with one of the given flavour.
inline VC_CONTEXT_FACTS HostFacts() { return VC_CONTEXT_FACTS(); }
inline VC_CONTEXT_FACTS AdapterFacts(unsigned flavour, unsigned battery = 0, unsigned features = 0) {
    VC_CONTEXT_FACTS f;
    f.adapterOpen = 1;
    f.oemFlavour = flavour;
    f.batteryWord = battery;
    f.featureWord = features;
    return f;
}

// The standard set-up of the program: roots added in order, context from
// the facts; the mode flags are reset so tests do not leak into each other.
inline void SetUpCli(CaptureCli& cli, const VC_CONTEXT_FACTS& facts, int cluster = 0, int dki = 0, int test = 0) {
    clusterForAll = cluster;
    bAllowedForLab = 0;
    bQATestMode = 0;
    cli.SetCurrentContext(facts);
    VcAddRootTables(&cli, dki, test);
}

#endif
