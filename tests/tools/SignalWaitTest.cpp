#include <gtest/gtest.h>

#include <csignal>

#include "SignalWait.hpp"

using lumereth::SignalWait;

TEST(SignalWait, ASignalEndsThePauseAtOnceAndNothingEndsItByTime) {
  const SignalWait wait({SIGHUP, SIGUSR2});
  EXPECT_EQ(wait.wait(0.02), std::nullopt);

  // Raised while blocked, the signal waits for the pause instead of ending the test program.
  ASSERT_EQ(std::raise(SIGUSR2), 0);
  EXPECT_EQ(wait.wait(60), SIGUSR2);
  EXPECT_EQ(wait.wait(0), std::nullopt);
}

TEST(SignalWait, GivesBackTheSignalMaskAndDropsWhatArrivedAfterTheLastPause) {
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  {
    const SignalWait wait({SIGUSR2});
    ASSERT_EQ(std::raise(SIGUSR2), 0);  // would end the program if it survived the scope
  }
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGUSR2), sigismember(&before, SIGUSR2));
}

TEST(SignalWait, LeavesIgnoredSignalsIgnored) {
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR2, &ignore, &previous);
  {
    const SignalWait wait({SIGUSR2});
    ASSERT_EQ(std::raise(SIGUSR2), 0);
    EXPECT_EQ(wait.wait(0.02), std::nullopt);
  }
  sigaction(SIGUSR2, &previous, nullptr);
}
