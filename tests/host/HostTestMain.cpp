// main for the host test programs. Each run gets a home folder of its own, so the
// plug-in's documents folder (banks, favourites) starts empty and parallel test
// programs never share files; JUCE's runtime outlives every test and shuts down
// (unloading the plug-in module) before the program's statics go.
#include "tests/host/TestHost.h"
#include "tests/support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    const auto home = createUniqueTempFolder("wq10-host-test-home");
    if (std::getenv("WQ10_KEEP_HOME") == nullptr) setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        wq10host::Runtime runtime;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
