// Tests of a cross build run under user-mode emulation (qemu-aarch64 on an x86-64 machine). Programs of this
// build that a test starts need the emulator in front of them; tests that need what emulation cannot give
// skip with the reason.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// True when this test binary was cross-built and runs under the build's emulator.
bool UnderEmulation();

// Argv with the emulator's command line in front when Argv[0] is a program of this build tree (and the
// tests run under emulation); Argv itself otherwise. The spawning helpers of tests/support apply it.
std::vector<std::string> WithEmulator(std::vector<std::string> Argv);

// Skips the current test under emulation, printing Why (what the test needs that the emulator lacks).
#define SKIP_UNDER_EMULATION(Why) \
  if (UnderEmulation()) GTEST_SKIP() << "not under user-mode emulation: " << (Why)
