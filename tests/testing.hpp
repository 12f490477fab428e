#pragma once
// A fresh run context on the headless platform, for the unit tests.
#include <initializer_list>
#include <memory>
#include <vector>

#include "context/context.hpp"
#include "platform/headless_platform.hpp"
#include "raster/drawing.hpp"
#include "runtime/error.hpp"

namespace vornik::testing {

struct TestRun {
    explicit TestRun(HeadlessOptions options = {})
        : platform(std::make_unique<HeadlessPlatform>(options)),
          ctx(std::make_unique<Context>(*platform)) {}
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Context> ctx;
};

// Selects the 320 x 200 graphics mode, as the scene's first step does.
inline void SelectGraphicsMode(Context& ctx) {
    const OptionalArg mode7[] = {std::uint16_t{7}};
    SetMode(ctx, mode7);
}

// A call's optional arguments: a negative value stands for an argument left out.
inline std::vector<OptionalArg> Args(std::initializer_list<int> values) {
    std::vector<OptionalArg> list;
    for (int v : values) {
        list.push_back(v < 0 ? OptionalArg{} : OptionalArg{static_cast<std::uint16_t>(v)});
    }
    return list;
}

// Runs `body` and returns the code of the run-time error it raised, or 0 when it raised none.
template <typename Body>
ErrorCode RaisedCode(Body&& body) {
    try {
        body();
    } catch (const RunError& error) {
        return error.code;
    }
    return 0;
}

}  // namespace vornik::testing
