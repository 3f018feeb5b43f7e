#pragma once

// Named points of a run where a test build can end the installer as a kill
// would, to check that the next run recovers from any of them.
namespace KdTestKill {

// In a test build, ends the process when KD_TEST_KILL_AT names `step`
// ("step" or "step:N", the N-th time the step is reached). Does nothing in
// a release build.
// KD_TEST_STOP_AT stops it there instead, until it is continued.
// KD_TEST_DELAY_AT ("step:ms") makes the thread that reaches the step wait
// there, so a test can see what the window does meanwhile.
void at(const char *step);

// In a test build, true when KD_TEST_NO_EXCHANGE is set: the run takes the
// way of systems that cannot swap two folders in one step.
bool exchangeRefused();

} // namespace KdTestKill
