// A backend that only names paths (its memory device, and a root below which
// fixed system files live), and a fixture that installs it over a fresh root
// with or without a kernel lockdown file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "hw/hw.h"
#include "tests/support/stub_backend.h"

namespace support {

namespace fs = std::filesystem;

class PathOnlyBackend : public StubBackend {
public:
    PathOnlyBackend(fs::path root, std::string memPath) : root_(std::move(root)), memPath_(std::move(memPath)) {}
    std::string MemDevicePath() const override { return memPath_; }
    std::string SystemPath(const std::string& path) const override {
        return (root_ / path.substr(path.find_first_not_of('/'))).string();
    }
    std::string Describe() const override { return "paths only"; }

private:
    fs::path root_;
    std::string memPath_;
};

// Installs a PathOnlyBackend over a fresh root; an empty lockdown text means
// the kernel has no lockdown file at all.
class SeamFixture : public ::testing::Test {
protected:
    void Install(const std::string& memPath, const std::string& lockdownText) {
        if (!lockdownText.empty()) {
            const fs::path file = root_ / "sys/kernel/security/lockdown";
            fs::create_directories(file.parent_path());
            std::ofstream(file) << lockdownText;
        }
        hw::Install(std::make_unique<PathOnlyBackend>(root_, memPath));
    }
    void TearDown() override {
        hw::Install(nullptr);
        fs::remove_all(root_);
    }
    fs::path root_ = fs::path(BUILD_DIR) / ("package-diag-" + std::to_string(::getpid()));
};

}  // namespace support
