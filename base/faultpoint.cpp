/*
 * The environment is read once, on the first call, into a plan kept for the process. One atomic
 * counter shared by all threads then numbers the steps, so at most one call matches the planned
 * number.
 */
#include "base/faultpoint.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

#ifdef TMCKIT_FAULTS

namespace {

struct FaultPlan {
    bool m_kill = false;
    long m_step = 0; // 0: no fault
};

FaultPlan PlanFromEnvironment()
{
    FaultPlan plan;
    const char* text = std::getenv("TMCKIT_FAULT");
    if (!text)
        return plan;
    const std::string value = text;
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos)
        return plan;
    const std::string kind = value.substr(0, colon);
    if (kind != "kill" && kind != "fail")
        return plan;
    plan.m_kill = kind == "kill";
    // "fail:3" gives 3; text that does not start with a number gives 0, which means no fault.
    plan.m_step = std::strtol(value.c_str() + colon + 1, nullptr, 10);
    return plan;
}

} // namespace

bool FaultHere()
{
    static const FaultPlan plan = PlanFromEnvironment();
    static std::atomic<long> steps {0};
    if (plan.m_step <= 0)
        return false;
    // Steps after the Nth succeed again.
    if (++steps != plan.m_step)
        return false;
    if (plan.m_kill)
        std::_Exit(99);
    errno = ENOSPC;
    return true;
}

#else

bool FaultHere() { return false; }

#endif

} // namespace platform
