// Test hook of the failover spares.
#ifndef FSA_SERVICES_FAILOVER_INTERNAL_H
#define FSA_SERVICES_FAILOVER_INTERNAL_H

// The pause after marking partitions dead (5000 ms; 0 restores it).
void FsaSetFailPartitionWaitForTest(unsigned ms);

#endif
