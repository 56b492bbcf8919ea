/*
 * Reports the library's fixed revision and build number, and decides whether two components are
 * compatible by finding their pair, in either order, in a table of minimum build numbers.
 */
#include "fsa/core/revision.h"

namespace {

// One unordered pair of component numbers with the lowest build accepted when a asks about b and
// when b asks about a.
struct RevCompareRow {
    uint32_t a;
    uint32_t b;
    uint32_t minWhenAAsks;
    uint32_t minWhenBAsks;
};

const RevCompareRow RevCompareTable[16] = {
    {1, 4, 2120, 2120}, {2, 4, 2120, 2120}, {2, 5, 257, 257},   {2, 6, 257, 257},
    {2, 7, 257, 257},   {4, 5, 2120, 2120}, {4, 6, 2120, 2120}, {4, 7, 2120, 2120},
    {4, 3, 2120, 2120}, {5, 6, 100, 100},   {5, 7, 257, 257},   {6, 7, 257, 257},
    {6, 8, 100, 100},   {4, 3, 2120, 2120}, {4, 9, 2120, 2120}, {3, 9, 2120, 2120},
};

}  // namespace

uint32_t RevGetExternalRev() { return FSA_LIBRARY_EXTERNAL_REV; }
uint32_t RevGetBuildNumber() { return FSA_LIBRARY_BUILD; }

void RevGetFullRevision(FsaRevision* out) {
    out->external = FSA_LIBRARY_EXTERNAL_REV;
    out->buildNumber = FSA_LIBRARY_BUILD;
}

// The first row holding the pair in either order decides. For example, asking 6 about 4 at build
// 2200 matches {4, 6} in reverse order, and 2200 >= 2120 gives 1. A pair in no row gives 0.
int RevCheckCompatibility(uint32_t asking, uint32_t other, unsigned long build) {
    if (FSA_LIBRARY_BUILD < build) return 1;  // newer than this library: accepted
    for (const RevCompareRow& row : RevCompareTable) {
        if (row.a == asking) {
            if (row.b == other) return build >= row.minWhenAAsks;
        } else if (row.b == asking && row.a == other) {
            return build >= row.minWhenBAsks;
        }
    }
    return 0;
}
