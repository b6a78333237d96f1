#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// Sizes as a person reads them, in the decimal units that file managers and download pages
// use (1 KB is 1,000 bytes): "512 bytes", "1.5 KB", "10.5 MB", "2.3 GB".
std::string ReadableSize(std::uintmax_t bytes);

// How far a download has come, both figures in the unit of the whole: "4.5 of 10.0 MB"; only
// what came, "4.5 MB", while the size is not known (total 0).
std::string ReadableProgress(std::uintmax_t received, std::uintmax_t total);

}  // namespace tarnwick
