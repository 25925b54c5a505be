#pragma once
// A fresh, empty folder for one test, removed with everything in it afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace Corvane::LoaderTesting {

class TempFolder {
public:
    TempFolder() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info != nullptr ? std::string(info->name()) : "test";
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("corvane-" + name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return _path; }
    /// The path of `relative` inside the folder, as text.
    std::string operator/(const std::string& relative) const { return (_path / relative).string(); }

private:
    std::filesystem::path _path;
};

}  // namespace Corvane::LoaderTesting
