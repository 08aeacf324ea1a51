// What the code under test printed, read while the capture goes on (gtest's
// capture of standard output and standard error, started by the fixture).
#pragma once

#include <gtest/gtest.h>

#include <string>

// Standard output since the capture began or was last read; keeps capturing.
inline std::string takeCapturedStdout()
{
    std::string text = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return text;
}

// The same for standard error.
inline std::string takeCapturedStderr()
{
    std::string text = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return text;
}
