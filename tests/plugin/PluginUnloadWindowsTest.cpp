// A host that frees the plugin's library, or ends the game, without deleteMe: on Windows the
// plugin must then neither hang the game nor crash it. Each case runs in a child process of its
// own, since it ends with the plugin still there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "HostedPlugin.h"
#include "RecordingHost.h"
#include "TestChild.h"
#include "WsTestClient.h"
#include "pluginsdk.h"

namespace {

using namespace std::chrono_literals;
using DeleteMeFunction = void (*)();

constexpr int kExitCode = 3;
const std::string kServing = "serving";
const std::string kEnding = "ending";
// The longest a host may wait for either, in seconds.
constexpr double kBound = 1.0;

// What the child does once the plugin serves a connected client.
enum class Ending {
    kFreeLibrary,
    kReturnFromMain,
    kExit,
    // deleteMe while the host holds a share of its own, FreeLibrary, and only then the share is
    // dropped: the plugin is destroyed by the host's thread in a library the host gave back.
    kDropShareAfterFreeLibrary,
    // FreeLibrary without deleteMe, then LoadLibrary, getPlugin and onLoad again, as a host
    // does that loads the plugin again after such an unload.
    kLoadAgain,
};

// The child's side: loads the built library as the host does, serves a client, then ends as its
// role says, never calling deleteMe.
void RunPluginChild(Ending ending) {
    // Never destroyed: the plugin may outlive every object of this process, as the game's host
    // outlives its plugins. Its data folder goes before the end; the plugin writes nothing there.
    RecordingHost& host = *new RecordingHost;
    const HMODULE library = LoadLibraryA(TARNWICK_PLUGIN_LIBRARY);
    ASSERT_NE(library, nullptr) << "Windows error " << GetLastError();
    const auto getPlugin = reinterpret_cast<GetPluginFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "getPlugin")));
    ASSERT_NE(getPlugin, nullptr);
    Ostrel::Plugin::OstrelPlugin& plugin = LoadAsTheHostDoes(getPlugin);
    ASSERT_TRUE(host.WaitForLine("Local websocket server: Listening on 20452."));
    WsTestClient client;
    ASSERT_NO_FATAL_FAILURE(ConnectAndProbe(client));
    std::filesystem::remove_all(host.DataFolderPath());
    std::cout << kServing << std::endl;

    if (ending == Ending::kDropShareAfterFreeLibrary) {
        const auto deleteMe = reinterpret_cast<DeleteMeFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "deleteMe")));
        ASSERT_NE(deleteMe, nullptr);
        std::shared_ptr<Ostrel::Plugin::OstrelPlugin> hostShare = *getPlugin();
        deleteMe();
        EXPECT_NE(FreeLibrary(library), FALSE);
        hostShare.reset();
        EXPECT_EQ(host.CountLines("Local websocket server: Joined"), 1u);
        const auto closed = client.WaitForClose();
        ASSERT_TRUE(closed.has_value());
        EXPECT_EQ(closed->code, 1001);
    }
    if (ending == Ending::kLoadAgain) {
        host.DropPluginWork();
        EXPECT_NE(FreeLibrary(library), FALSE);
        const HMODULE again = LoadLibraryA(TARNWICK_PLUGIN_LIBRARY);
        ASSERT_NE(again, nullptr) << "Windows error " << GetLastError();
        const auto getPluginAgain = reinterpret_cast<GetPluginFunction>(
            reinterpret_cast<void*>(GetProcAddress(again, "getPlugin")));
        ASSERT_NE(getPluginAgain, nullptr);
        EXPECT_EQ(&LoadAsTheHostDoes(getPluginAgain), &plugin);
        EXPECT_EQ(host.CountLines("Plugin loaded again while it serves: it carries on, with this "
                                  "load's console and settings"),
                  1u);
        client.Send("tarnwick_viewer available");
        EXPECT_EQ(client.NextMessage(), "true");
        WsTestClient another;
        EXPECT_NO_FATAL_FAILURE(ConnectAndProbe(another));
    }
    if (ending == Ending::kFreeLibrary) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NE(FreeLibrary(library), FALSE);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took.count(), kBound) << "seconds FreeLibrary took";
        // The plugin goes on serving: nothing of it was stopped during the unload.
        client.Send("tarnwick_viewer available");
        EXPECT_EQ(client.NextMessage(), "true");
        EXPECT_EQ(host.CountLines("Local websocket server: Joined"), 0u);
    }
    std::cout << kEnding << std::endl;
    if (ending == Ending::kExit) {
        std::exit(kExitCode);
    }
    // Returning ends the test, and main returns with the plugin loaded and the client connected.
}

struct EndingCase {
    const char* role;
    Ending ending;
    int exitCode;  // as the child ends itself; a crash or a kill at the end shows another
};

const EndingCase kEndings[] = {
    {"FreeLibrary without deleteMe, then return from main", Ending::kFreeLibrary, 0},
    {"return from main with the plugin loaded", Ending::kReturnFromMain, 0},
    {"exit with the plugin loaded", Ending::kExit, kExitCode},
    {"deleteMe with a share kept, FreeLibrary, then drop the share",
     Ending::kDropShareAfterFreeLibrary, 0},
    {"FreeLibrary without deleteMe, load again, then return from main", Ending::kLoadAgain, 0},
};

TEST(PluginUnloadWindowsTest, FreeingTheLibraryOrExitingWithoutDeleteMeEndsAtOnce) {
    if (RunChildCase(kEndings, [](const EndingCase& c) { RunPluginChild(c.ending); })) {
        return;
    }
    for (const EndingCase& c : kEndings) {
        SCOPED_TRACE(c.role);
        TestChild child(c.role);
        // A first start of Wine may take long; what comes after may not.
        if (!child.WaitForLine(kServing, 60s) || !child.WaitForLine(kEnding, 10s)) {
            ADD_FAILURE() << "the child did not come to its end:\n" << child.Output();
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::optional<int> exitCode = child.WaitForExit(10s);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(exitCode, c.exitCode) << child.Output();
        EXPECT_LT(took.count(), kBound) << "seconds the child took to end";
    }
}

}  // namespace
