#pragma once

namespace V3Test
{
/** Tears down every process-wide singleton, also those that destructors create during the
    teardown, so the next test starts from an empty registry. Main thread only. */
void releaseAllSingletons();

/** Releases every singleton when built and again when destroyed: put one in a fixture to keep
    singletons from leaking between tests. */
class SingletonReset
{
public:
    SingletonReset() { releaseAllSingletons(); }
    ~SingletonReset() { releaseAllSingletons(); }
    SingletonReset(const SingletonReset&) = delete;
    SingletonReset& operator=(const SingletonReset&) = delete;
};
} // namespace V3Test
