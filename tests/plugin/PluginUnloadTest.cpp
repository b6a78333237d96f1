// A host that closes the plugin's library, or ends the process, without deleteMe: the plugin
// must then neither hang nor crash the process, nor use anything of the library's that is gone.
// Each case runs in a child process of its own, since it ends with the plugin still there.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "HostedPlugin.h"
#include "RecordingHost.h"
#include "TestChild.h"
#include "WsTestClient.h"

namespace {

constexpr int kExitCode = 3;
const std::string kJoined = "Local websocket server: Joined";

// Also writes every console line to standard output as it comes, where the test sees it after
// the child has gone.
class PrintingHost : public RecordingHost {
public:
    void Log(const std::string& line) override {
        RecordingHost::Log(line);
        std::cout << line << std::endl;
    }
};

enum class Ending { kCloseLibrary, kExit };

// The child's side: loads the built library as the host does, serves a client, then ends as its
// role says, never calling deleteMe. The host keeps no console handle of its own, so the
// library's log holds the only one: a handle destroyed with the library's statics would be
// read after its object was freed (the address sanitizer says so; elsewhere it may go unnoticed
// or corrupt the heap).
void RunPluginChild(Ending ending) {
    // Never destroyed: the plugin may outlive every object of this process.
    RecordingHost& host = *new PrintingHost;
    void* const library = dlopen(TARNWICK_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto getPlugin = reinterpret_cast<GetPluginFunction>(dlsym(library, "getPlugin"));
    ASSERT_NE(getPlugin, nullptr);
    Ostrel::Plugin::OstrelPlugin& plugin = LoadAsTheHostDoes(getPlugin);
    ASSERT_TRUE(host.WaitForLine("Local websocket server: Listening on 20452."));
    // Never destroyed either: the process ends with the client connected, as a page stays
    // connected while the game exits. Closed here, the server would be handling the close while
    // the process's statics go, a race of this test's own making.
    WsTestClient& client = *new WsTestClient;
    ASSERT_NO_FATAL_FAILURE(ConnectAndProbe(client));
    plugin.consoleManager.reset();

    if (ending == Ending::kCloseLibrary) {
        EXPECT_EQ(dlclose(library), 0) << dlerror();
        // The library stays, and the plugin goes on serving: nothing of it was stopped.
        client.Send("tarnwick_viewer available");
        EXPECT_EQ(client.NextMessage(), "true");
        EXPECT_EQ(host.CountLines(kJoined), 0u);
        return;  // and main returns with the plugin loaded and the client connected
    }
    std::exit(kExitCode);
}

struct EndingCase {
    const char* role;
    Ending ending;
    int exitCode;
};

const EndingCase kEndings[] = {
    {"dlclose without deleteMe, then return from main", Ending::kCloseLibrary, 0},
    {"exit with the plugin loaded", Ending::kExit, kExitCode},
};

// The process ends with the plugin serving: its server is not stopped from the library's static
// destructors, which run while the library's other statics are being destroyed.
TEST(PluginUnloadTest, ClosingTheLibraryOrExitingWithoutDeleteMeLeavesThePluginAsItIs) {
    if (RunChildCase(kEndings, [](const EndingCase& c) { RunPluginChild(c.ending); })) {
        return;
    }
    for (const EndingCase& c : kEndings) {
        SCOPED_TRACE(c.role);
        TestChild child(c.role);
        child.CloseInput();
        EXPECT_EQ(child.WaitForExit(std::chrono::seconds(120)), c.exitCode) << child.Output();
        EXPECT_EQ(child.Output().find(kJoined), std::string::npos) << child.Output();
    }
}

}  // namespace
