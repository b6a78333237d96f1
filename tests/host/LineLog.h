#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// Console lines a component under test wrote, from any thread.
class LineLog {
public:
    void Add(const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    void Clear() {
        std::lock_guard lock(mutex);
        lines.clear();
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex);
        return lines;
    }
    // The lines that contain every one of the given texts.
    std::vector<std::string> Containing(const std::vector<std::string>& parts) const {
        std::vector<std::string> matching;
        for (const auto& line : Lines()) {
            if (std::all_of(parts.begin(), parts.end(), [&line](const std::string& part) {
                    return line.find(part) != std::string::npos;
                })) {
                matching.push_back(line);
            }
        }
        return matching;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};
