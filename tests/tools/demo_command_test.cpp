// `corvane demo` as a user runs it: a child process, its report on standard output, its exit
// status; run twice over a kept folder, the second run downloads nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tools/child_process.h"

namespace fs = std::filesystem;

namespace {

using DemoRun = ToolsTest::ChildResult;

DemoRun Demo(const fs::path& keep) {
    return ToolsTest::RunChild(std::string(CORVANE_BINARY) + " demo --seconds 60 --keep '" +
                               keep.string() + "' 2>/dev/null");
}

std::string Field(const std::string& report, const std::string& name) {
    std::smatch m;
    if (std::regex_search(report, m, std::regex("\\n  " + name + " +([^\\n]*)"))) return m[1];
    return "<missing>";
}

TEST(DemoCommand, ReportsTheSessionAndASecondRunDownloadsNothing) {
    fs::path keep = fs::temp_directory_path() / ("corvane-demo-test-" + std::to_string(::getpid()));
    fs::remove_all(keep);

    DemoRun first = Demo(keep);
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("Corvane demo report"), std::string::npos);
    EXPECT_EQ(Field(first.out, "installed version"), "1.0.0");
    EXPECT_EQ(Field(first.out, "version in force"), "1.0.1");
    EXPECT_NE(Field(first.out, "files downloaded"), "0");
    EXPECT_EQ(Field(first.out, "ended"), "the scripts quit");
    EXPECT_NE(Field(first.out, "cache hits"), "0");  // the scripts load the logo twice
    EXPECT_NE(Field(first.out, "tree ticks"), "0");
    std::string scripts = Field(first.out, "scripts");
    EXPECT_NE(scripts.find("motd=\"Fresh content: version 1.0.1\""), std::string::npos) << scripts;
    EXPECT_NE(scripts.find("web=ok"), std::string::npos) << scripts;

    DemoRun second = Demo(keep);
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(Field(second.out, "files downloaded"), "0");
    EXPECT_EQ(Field(second.out, "files copied"), "0");
    EXPECT_EQ(Field(second.out, "version in force"), "1.0.1");
    EXPECT_EQ(Field(second.out, "ended"), "the scripts quit");
    fs::remove_all(keep);
}

}  // namespace
