#pragma once

// The bundle the host tests load: the one just built, or $WQ10_BUNDLE (an installed copy).
#include "tests/host/TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

inline juce::String testBundlePath()
{
    if (const char* env = std::getenv("WQ10_BUNDLE"); env != nullptr && *env != 0) return env;
    return WQ10_TEST_BUNDLE;
}

/** The plug-in loaded in a test host; a failed load fails the test with the host's reason. */
inline std::unique_ptr<wq10host::TestHost> loadTestPlugin()
{
    juce::String error;
    auto host = wq10host::TestHost::load(testBundlePath(), error);
    EXPECT_NE(host, nullptr) << error;
    return host;
}
