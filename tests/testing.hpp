#pragma once
// A fresh run context on the headless platform, for the unit tests.
#include <memory>

#include "platform/headless_platform.hpp"
#include "runtime/context.hpp"

namespace vornik::testing {

struct TestRun {
    explicit TestRun(HeadlessOptions options = {})
        : platform(std::make_unique<HeadlessPlatform>(options)),
          ctx(std::make_unique<Context>(*platform)) {}
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Context> ctx;
};

}  // namespace vornik::testing
