#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// A volume of its own, mounted over a folder for one test: a small one fills up as a player's
// disk does, and a read-only one refuses every write, the administrator's included. Mounting
// takes Linux and the administrator's rights: elsewhere Unavailable says why, for the test to
// skip with. The mount is the test program's own, never seen outside it, and goes with it.
class SmallVolume {
public:
    enum class Access { kWritable, kReadOnly };

    // Why no volume can be mounted here; nothing where one can.
    static std::optional<std::string> Unavailable();

    // Mounts an empty volume of about `bytes` over the folder, which must exist.
    SmallVolume(std::filesystem::path folder, std::uintmax_t bytes, Access access);
    // Unmounts it, and the folder shows what it held before.
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

private:
    std::filesystem::path mountedOn;
};
