// Loading the engine library readies the information-manager library.
#include "sim/quillon/SimControl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(LoaderEntry, LoadingTheEngineCallsInitStatus) {
    Sim::Control::Reset();
    void* engine = dlopen(KILNJNI_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(engine, nullptr) << dlerror();
    // No function of the engine is called, so what the log holds since the reset comes from
    // loading it, and InitStatus must be first.
    const auto log = Sim::Control::RequestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().call, Sim::Call::InitStatus);
    dlclose(engine);
}
