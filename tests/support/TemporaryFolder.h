#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // A random name that no other folder has: create_directory reports whether it made the
        // folder itself, so a name taken meanwhile by another process is never shared.
        const std::filesystem::path parent = std::filesystem::temp_directory_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::uint64_t name = (std::uint64_t{random()} << 32) | random();
            std::filesystem::path candidate = parent / ("tarnwick-test-" + std::to_string(name));
            if (std::filesystem::create_directory(candidate)) {
                path = std::move(candidate);
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder in " + parent.string());
    }
    ~TemporaryFolder() {
        std::error_code ignored;  // a test that failed half-way may have left it in any state
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};
