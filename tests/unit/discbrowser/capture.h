// Runs a call of the browser with standard output and standard error
// captured, and hands back both texts and the call's result.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

struct Captured {
    std::string out;
    std::string err;
    int result;
};

template <class Call>
Captured captured(Call&& call) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = call();
    std::fflush(stdout);
    std::fflush(stderr);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {out, err, result};
}
