/*
 * Caps a requested thread count or derives one from the cores, counting an unknown number (0) as
 * 1.
 */
#include "base/threads.h"

#include <algorithm>
#include <thread>

unsigned CoreCount() { return std::max(1u, std::thread::hardware_concurrency()); }

unsigned ThreadCountOf(unsigned requested)
{
    if (requested)
        return std::min(requested, 64u);
    return std::min(CoreCount(), 16u);
}
