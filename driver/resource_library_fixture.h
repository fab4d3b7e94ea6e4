// A driver copied into a temporary folder, with resource libraries beside it, loaded by path
// as a host loads it; the atoms, the profile and the COM registration under the test's control.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/exports.h"
#include "qvxwin/kernel.h"

class ResourceLibraryFixture : public ::testing::Test {
protected:
    static std::filesystem::path OutDir() {
        const char* out = std::getenv("QVX_OUT_DIR");
        return out != nullptr ? out : "build/out";
    }

    void SetUp() override {
        char pattern[] = "/tmp/qvx-resources-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        driverFolder_ = folder_;
        std::filesystem::copy_file(OutDir() / "libqvxdao.so", folder_ / "libqvxdao.so");
        profile_ = folder_ / "win.ini";
        setenv("QVX_WIN_INI", profile_.c_str(), 1);
        // No engine can be found: OpenSession reports string 100 from the resource module.
        setenv("QVX_COM_SERVERS", (folder_ / "no-servers.ini").c_str(), 1);
    }

    void TearDown() override {
        UnloadDriver();
        for (ATOM atom : atoms_) {
            GlobalDeleteAtom(atom);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Installs the driver in the subfolder `name` (bytes as the file system takes them) of the
    // test's folder: the libraries placed and the driver loaded from then on are there.
    void InstallDriverIn(const std::string& name) {
        driverFolder_ = folder_ / name;
        std::filesystem::create_directories(driverFolder_);
        std::filesystem::copy_file(OutDir() / "libqvxdao.so", driverFolder_ / "libqvxdao.so");
    }

    // Puts `source` (a file of the out folder or the tests folder) beside the driver as `name`.
    void PlaceLibrary(const std::filesystem::path& source, const std::string& name) {
        std::filesystem::copy_file(source, driverFolder_ / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void AddAtom(const char* name) { atoms_.push_back(GlobalAddAtomA(name)); }
    void WriteProfile(const std::string& text) { std::ofstream(profile_) << text; }

    void LoadDriver() {
        driver_ = dlopen((driverFolder_ / "libqvxdao.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(driver_, nullptr) << dlerror();
        init_ = reinterpret_cast<decltype(&InitPhysicalDatabase)>(dlsym(driver_, "InitPhysicalDatabase"));
        term_ = reinterpret_cast<decltype(&TermPhysicalDatabase)>(dlsym(driver_, "TermPhysicalDatabase"));
        openSession_ = reinterpret_cast<decltype(&OpenSession)>(dlsym(driver_, "OpenSession"));
        ASSERT_TRUE(init_ && term_ && openSession_);
    }
    void UnloadDriver() {
        if (driver_ != nullptr) {
            dlclose(driver_);
            driver_ = nullptr;
        }
    }

    // The text the driver reports when it cannot create the engine: string 100 of the
    // resource module it chose.
    std::string EngineFailureText() {
        char errorText[256] = "unchanged";
        EXPECT_EQ(openSession_(errorText), kResultEngineFailure);
        return errorText;
    }

    // Whether the library of that name beside the driver is loaded in the process.
    bool IsLoaded(const std::string& name) {
        void* handle = dlopen((driverFolder_ / name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) {
            return false;
        }
        dlclose(handle);
        return true;
    }

    std::filesystem::path folder_;        // the test's own folder, removed on tear-down
    std::filesystem::path driverFolder_;  // where the driver is installed: folder_ or below
    std::filesystem::path profile_;
    std::vector<ATOM> atoms_;
    void* driver_ = nullptr;
    decltype(&InitPhysicalDatabase) init_ = nullptr;
    decltype(&TermPhysicalDatabase) term_ = nullptr;
    decltype(&OpenSession) openSession_ = nullptr;
};
