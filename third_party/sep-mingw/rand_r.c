/* rand_r for the MinGW-w64 build of SEP, whose C library lacks it (SEP's own fallback covers
 * MSVC only). SEP's deblending divides the result by RAND_MAX, so it stays within 0..RAND_MAX.
 * Written for Gloamwick, not part of SEP's release. */
#include <stdlib.h>

int rand_r(unsigned int *seed) {
    /* The classic linear congruential step, taking the high bits. */
    *seed = *seed * 1103515245u + 12345u;
    return (int)((*seed >> 16) % ((unsigned int)RAND_MAX + 1u));
}
