#include "platform/console_notices.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_screen.hpp"

namespace vornik {
namespace {

std::string RowText(const TextScreen& screen, int row) {
    std::string text;
    for (int column = 0; column < kTextColumns; ++column) {
        text += static_cast<char>(screen.Cell(row, column).character);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ConsoleNotices, EachLineGoesToStandardErrorAsItComes) {
    ConsoleNotices notices(true);
    testing::internal::CaptureStderr();
    notices.Post("vornik: first\n");
    notices.Post("vornik: second\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vornik: first\nvornik: second\n");
}

// A line feed on the console starts the next row at its first column, as standard error's
// text does on the PC's screen; the notices follow what the screen already has, in order.
TEST(ConsoleNotices, KeptNoticesAreWrittenAtTheCursorInTheOrderTheyCame) {
    ConsoleNotices notices(true);
    testing::internal::CaptureStderr();
    notices.Post("vornik: one\n");
    notices.Post("vornik: two\n");
    testing::internal::GetCapturedStderr();
    TextScreen screen;
    screen.Write("ab");
    EXPECT_TRUE(notices.Pending());
    EXPECT_TRUE(notices.WriteOnto(screen));
    EXPECT_EQ(RowText(screen, 0), "abvornik: one");
    EXPECT_EQ(RowText(screen, 1), "vornik: two");
    EXPECT_EQ(screen.CursorRow(), 2);
    EXPECT_EQ(screen.CursorColumn(), 0);
    // Taken once: nothing is written again.
    EXPECT_FALSE(notices.Pending());
    EXPECT_FALSE(notices.WriteOnto(screen));
    EXPECT_EQ(screen.CursorRow(), 2);
}

// The scale notice is longer than a row: it goes on at the next row's first column, and its
// line feed then ends the second row.
TEST(ConsoleNotices, ALineLongerThanARowWraps) {
    ConsoleNotices notices(true);
    const std::string line(100, 'x');
    testing::internal::CaptureStderr();
    notices.Post(line + "\n");
    testing::internal::GetCapturedStderr();
    TextScreen screen;
    notices.WriteOnto(screen);
    EXPECT_EQ(RowText(screen, 0), std::string(80, 'x'));
    EXPECT_EQ(RowText(screen, 1), std::string(20, 'x'));
    EXPECT_EQ(screen.CursorRow(), 2);
    EXPECT_EQ(screen.CursorColumn(), 0);
}

TEST(ConsoleNotices, WithoutAWindowConsoleTheyGoToStandardErrorAlone) {
    ConsoleNotices notices(false);
    testing::internal::CaptureStderr();
    notices.Post("vornik: terminal only\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vornik: terminal only\n");
    TextScreen screen;
    EXPECT_FALSE(notices.Pending());
    EXPECT_FALSE(notices.WriteOnto(screen));
    EXPECT_EQ(screen, TextScreen{});
}

// Threads post while the main flow takes: every notice reaches the screen once, whole, and
// each thread's in its own order (ThreadSanitizer checks the hand-over). Each notice is two
// cells, its thread's letter and a digit counting on, so that 1200 cells fit the screen.
TEST(ConsoleNotices, NoticesFromOtherThreadsReachTheMainFlowOnceEachInOrder) {
    constexpr int kThreads = 3;
    constexpr int kPerThread = 200;
    ConsoleNotices notices(true);
    testing::internal::CaptureStderr();
    TextScreen screen;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&notices, &running, t] {
            for (int i = 0; i < kPerThread; ++i) {
                notices.Post(
                    std::string{static_cast<char>('a' + t), static_cast<char>('0' + i % 10)});
            }
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0) {
        notices.WriteOnto(screen);
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    notices.WriteOnto(screen);
    testing::internal::GetCapturedStderr();

    ASSERT_EQ(screen.CursorRow() * kTextColumns + screen.CursorColumn(), 2 * kThreads * kPerThread);
    std::vector<int> next(kThreads, 0);
    for (int cell = 0; cell < 2 * kThreads * kPerThread; cell += 2) {
        const int thread = screen.Cell(cell / kTextColumns, cell % kTextColumns).character - 'a';
        const int digit = screen.Cell(cell / kTextColumns, cell % kTextColumns + 1).character - '0';
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(digit, next[static_cast<std::size_t>(thread)] % 10) << "at cell " << cell;
        ++next[static_cast<std::size_t>(thread)];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
}

}  // namespace
}  // namespace vornik
