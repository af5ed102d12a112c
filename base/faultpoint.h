// Failure injection for the fault tests. With TMCKIT_FAULT="kill:N" in the environment the process
// ends (as if killed: no cleanup, nothing flushed) at the Nth step that changes a file, counted from
// 1 over the whole process; with "fail:N" that step fails as a full disk would. The steps are the
// writes, flushes, truncations and renames of base/'s file layer. Built into test builds only;
// elsewhere, and without the variable, nothing happens.
#pragma once

namespace platform {

// Called before each step: true when the step must fail (errno is then ENOSPC).
bool FaultHere();

} // namespace platform
