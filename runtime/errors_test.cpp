#include "runtime/errors.hpp"

#include <gtest/gtest.h>

#include "raster/drawing.hpp"
#include "runtime/lifecycle.hpp"
#include "strings/strings.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

TEST(ErrorReportTest, ReportBytes) {
    struct Case {
        ErrorCode code;
        Location location;
        std::string bytes;
    } cases[] = {
        {5, {1, 1}, "\r\nIllegal function call in module VORNIK   at address 0001:0001\r\n"},
        {6, {0x0006, 0x0002}, "\r\nOverflow in module VORNIK   at address 0006:0002\r\n"},
        {16,
         {0x00AB, 0xCDEF},
         "\r\nString formula too complex in module VORNIK   at address 00AB:CDEF\r\n"},
        // Codes without an entry.
        {1, {0, 12}, "\r\nUnprintable error in module VORNIK   at address 0000:000C\r\n"},
        {8, {0, 1}, "\r\nUnprintable error in module VORNIK   at address 0000:0001\r\n"},
        {12, {0, 1}, "\r\nUnprintable error in module VORNIK   at address 0000:0001\r\n"},
        {0x9000, {0x12, 3}, "\r\nString space corrupt in module VORNIK   at address 0012:0003\r\n"},
        {0x9007, {0x21, 1}, "\r\nOut of stack space in module VORNIK   at address 0021:0001\r\n"},
        // From 9400h on " in " is left out, from 9800h the module and address too.
        {0x9400, {1, 1}, "\r\nUnprintable errormodule VORNIK   at address 0001:0001\r\n"},
        {0x9800, {1, 1}, "\r\nRequires DOS 2.10 or later\r\n"},
        {0x9802, {1, 1}, "\r\nOut of memory\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorReportBytes(c.code, c.location), c.bytes) << std::hex << c.code;
    }
}

TEST(ErrorReportTest, StartupLayerForm) {
    EXPECT_EQ(StartupLayerReportBytes(0x9A00), "\r\nrun-time error R6000\r\n- stack overflow\r\n");
    EXPECT_EQ(StartupLayerReportBytes(0x9A0E),
              "\r\nrun-time error R6014\r\n- control-BREAK encountered\r\n");
    EXPECT_EQ(MessageText(0x8007), "Hit any key to return to system");
}

// A run whose script raises `code` at step 4, call 2; returns its exit status.
int RunRaising(testing::TestRun& run, ErrorCode code) {
    return StartProgram(*run.ctx, [code](Context& ctx) {
        testing::SelectGraphicsMode(ctx);
        SetLocation(ctx, 4, 2);
        RaiseError(code);
    });
}

TEST(RaiseErrorTest, ReportThenShutdownWithExitStatusOne) {
    testing::TestRun run;
    EXPECT_EQ(RunRaising(run, err::kIllegalFunctionCall), kExitAfterReport);
    EXPECT_EQ(run.platform->stdout_bytes,
              "\r\nIllegal function call in module VORNIK   at address 0004:0002\r\n");
    EXPECT_EQ(run.ctx->run.error_code, 5);
    EXPECT_TRUE(run.platform->run_ended);
    EXPECT_FALSE(run.platform->display_open);  // the start-up display is back
    EXPECT_EQ(run.ctx->display.mode_number, 0);
}

TEST(RaiseErrorTest, TheReportAndThePromptAppearOnTheTextScreen) {
    testing::TestRun run;
    EXPECT_EQ(RunRaising(run, err::kOverflow), kExitAfterReport);
    // Standard output is not the console here: it has the report alone.
    EXPECT_EQ(run.platform->stdout_bytes,
              "\r\nOverflow in module VORNIK   at address 0004:0002\r\n");
    // The screen as the prompt showed it, the cursor after the prompt.
    TextScreen want;
    want.Write("\r\nOverflow in module VORNIK   at address 0004:0002\r\n");
    want.Write("\r\nHit any key to return to system");
    EXPECT_EQ(run.platform->shown_text, want);
    EXPECT_EQ(want.CursorRow(), 3);
    EXPECT_EQ(want.CursorColumn(), 31);
    // The key ended the prompt with a new line.
    want.Write("\r\n");
    EXPECT_EQ(run.ctx->text_screen, want);
}

// A platform with a notice that came while the graphics mode showed: it writes it when the
// core begins to write to the console, and at no other moment.
class NoticePlatform : public HeadlessPlatform {
  public:
    void WritesNoticesOn(TextScreen& screen) override { screen_ = &screen; }
    void ConsoleWriteBegins() override {
        ++console_writes;
        if (screen_ != nullptr && console_writes == 1) {
            screen_->Write("vornik: kept\r\n");
        }
    }
    int console_writes = 0;

  private:
    TextScreen* screen_ = nullptr;
};

// The platform's notice goes before the report, and the report's bytes on standard output
// stay the report alone.
TEST(RaiseErrorTest, ANoticeKeptByThePlatformIsWrittenBeforeTheReport) {
    NoticePlatform platform;
    Context ctx(platform);
    EXPECT_EQ(StartProgram(ctx,
                           [](Context& run) {
                               testing::SelectGraphicsMode(run);
                               SetLocation(run, 4, 2);
                               RaiseError(err::kOverflow);
                           }),
              kExitAfterReport);
    // Once for the report, once for the prompt.
    EXPECT_EQ(platform.console_writes, 2);
    EXPECT_EQ(platform.stdout_bytes, "\r\nOverflow in module VORNIK   at address 0004:0002\r\n");
    TextScreen want;
    want.Write("vornik: kept\r\n");
    want.Write("\r\nOverflow in module VORNIK   at address 0004:0002\r\n");
    want.Write("\r\nHit any key to return to system");
    EXPECT_EQ(platform.shown_text, want);
    EXPECT_EQ(want.CursorRow(), 4);
}

TEST(RaiseErrorTest, FullCodeIsKeptAndStartupLayerExitsWith255) {
    testing::TestRun fatal;
    EXPECT_EQ(RunRaising(fatal, 0x9000), kExitAfterReport);
    EXPECT_EQ(fatal.ctx->run.error_code, 0x9000);

    testing::TestRun startup;
    EXPECT_EQ(RunRaising(startup, 0x9802), kExitAfterReport);
    EXPECT_EQ(startup.platform->stdout_bytes, "\r\nOut of memory\r\n");
    // Codes from 9800h on skip the display restoration of the shutdown.
    EXPECT_TRUE(startup.platform->display_open);

    testing::TestRun layer;
    EXPECT_EQ(RunRaising(layer, 0x9A03), kExitStartupLayer);
    EXPECT_EQ(layer.platform->stdout_bytes,
              "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
}

TEST(RaiseErrorTest, CleanUpClearsCircleOptions) {
    testing::TestRun run;
    StartProgram(*run.ctx, [](Context& ctx) {
        ctx.drawing.circle_options.start_given = true;
        RaiseError(err::kOverflow);
    });
    EXPECT_FALSE(run.ctx->drawing.circle_options.start_given);
}

TEST(RaiseErrorTest, CleanUpReleasesTemporariesAndANestedRaiseIsReportedOnce) {
    testing::TestRun clean;
    StartProgram(*clean.ctx, [](Context& ctx) {
        AllocateTemporary(ctx, 4);
        RaiseError(err::kOverflow);
    });
    EXPECT_EQ(TemporariesInUse(*clean.ctx), 0);

    // A temporary whose link no longer names its descriptor: releasing it in the clean-up
    // finds the storage corrupt, which is reported instead, once.
    testing::TestRun corrupt;
    const int status = StartProgram(*corrupt.ctx, [](Context& ctx) {
        const StringValue value = AllocateTemporary(ctx, 4);
        const std::uint16_t text = ReadDescriptor(ctx, value).address;
        ctx.data.Write16(static_cast<std::uint16_t>(text - 2), 0x0200);
        SetLocation(ctx, 7, 1);
        RaiseError(err::kOverflow);
    });
    EXPECT_EQ(status, kExitAfterReport);
    EXPECT_EQ(corrupt.platform->stdout_bytes,
              "\r\nString space corrupt in module VORNIK   at address 0007:0001\r\n");
    EXPECT_EQ(corrupt.ctx->run.error_code, 0x9000);
}

// The line on standard error: the script's line in decimal from both halves of the
// location, or the scene's step; the operation and the reason in parentheses.
TEST(ErrorNoticeTest, LineNamesThePlaceTheOperationAndTheReason) {
    RunState run;
    run.error_code = 5;
    run.location = Location{1, 2};
    run.operation = "SetColour";
    run.error_reason = "colour 99 is above 15";
    EXPECT_EQ(ErrorNoticeLine(run, {.program = "vornik-render", .script = "a.vornik"}),
              "vornik-render: a.vornik:65538: Illegal function call (SetColour: colour 99 is "
              "above 15)");
    run.location = Location{6, 1};
    EXPECT_EQ(ErrorNoticeLine(run, {.program = "vornik"}),
              "vornik: scene step 6: Illegal function call (SetColour: colour 99 is above 15)");
    run.error_reason.clear();
    run.error_code = 0x9007;
    EXPECT_EQ(ErrorNoticeLine(run, {.program = "vornik"}),
              "vornik: scene step 6: Out of stack space (SetColour)");
}

// The reason travels from the raise to the run's state; only a program name writes the line.
TEST(ErrorNoticeTest, StartProgramWritesTheLineOnlyForAProgram) {
    for (const bool named : {false, true}) {
        testing::TestRun run;
        const ErrorNoticeSource notice{.program = named ? "vornik" : ""};
        StartProgram(
            *run.ctx,
            [](Context& ctx) {
                SetLocation(ctx, 3, 1, "Probe");
                RaiseError(err::kOverflow, "too big");
            },
            notice);
        EXPECT_EQ(run.ctx->run.error_reason, "too big");
        EXPECT_EQ(run.platform->stderr_bytes,
                  named ? "vornik: scene step 3: Overflow (Probe: too big)\n" : "");
    }
}

}  // namespace
}  // namespace vornik
