// main for the host test programs: JUCE's runtime outlives every test and shuts
// down (unloading the plug-in module) before the program's statics go.
#include "tests/host/TestHost.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wq10host::Runtime runtime;
    return RUN_ALL_TESTS();
}
