#pragma once

/// Marks a function whose loops over the lanes of a batch are compiled for
/// the baseline and for AVX2 and AVX-512 on x86-64, the loader picking the
/// widest the processor runs. No clone may fuse a product into a sum (the
/// build forbids contraction), so every clone gives the same doubles.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
#define MCSQ_WIDEST_VECTORS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define MCSQ_WIDEST_VECTORS
#endif
