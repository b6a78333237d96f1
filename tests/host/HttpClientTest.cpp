#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LineLog.h"
#include "TemporaryFolder.h"
#include "TestHttpsServer.h"
#include "host/http/HttpClient.h"
#include "host/http/TrustedCertificates.h"

using namespace std::chrono_literals;
using standin_host::HttpClient;
using ::testing::HasSubstr;
using ::testing::SizeIs;

namespace {

constexpr auto kDeadline = 30s;

// What the client reported about one request.
class TransferRecord {
public:
    void Progress(double total, double received) {
        std::lock_guard lock(mutex);
        progress.push_back({total, received});
        changed.notify_all();
    }
    void Done(int httpStatus, std::wstring targetPath) {
        std::lock_guard lock(mutex);
        ++completions;
        status = httpStatus;
        path = std::move(targetPath);
        changed.notify_all();
    }
    bool WaitUntilDone() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kDeadline, [this] { return completions > 0; });
    }
    bool WaitUntilReceived(double bytes) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kDeadline, [&] {
            return !progress.empty() && progress.back().received >= bytes;
        });
    }
    int Completions() const {
        std::lock_guard lock(mutex);
        return completions;
    }
    int Status() const {
        std::lock_guard lock(mutex);
        return status;
    }
    std::wstring Path() const {
        std::lock_guard lock(mutex);
        return path;
    }
    struct Report {
        double total;
        double received;
    };
    std::vector<Report> ProgressReports() const {
        std::lock_guard lock(mutex);
        return progress;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Report> progress;
    int completions = 0;
    int status = -1;
    std::wstring path;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The bytes the test server sends for a body of that size.
std::string ServerBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>(i % 251);
    }
    return body;
}

// A port of 127.0.0.1 that refuses connections: bound a moment ago and released.
int RefusingPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new TestHttpsServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    std::unique_ptr<HttpClient> MakeClient(bool trustServer = true,
                                           long stalledTimeoutSeconds = 30) {
        HttpClient::Settings settings;
        if (trustServer) {
            settings.trustedCertificates = standin_host::TrustedCertificatesWith(
                server->CertificateFile(),
                [this](const std::string& warning) { log.Add(warning); });
        }
        settings.stalledTimeoutSeconds = stalledTimeoutSeconds;
        return std::make_unique<HttpClient>(settings,
                                            [this](const std::string& line) { log.Add(line); });
    }

    std::shared_ptr<TransferRecord> Send(HttpClient& client, CurlRequest request,
                                         const std::filesystem::path& target) {
        auto record = std::make_shared<TransferRecord>();
        request.onProgress = [record](double total, double received, double, double) {
            record->Progress(total, received);
        };
        client.Send(std::move(request), target.wstring(), [record](int status, std::wstring path) {
            record->Done(status, std::move(path));
        });
        return record;
    }

    std::shared_ptr<TransferRecord> Post(HttpClient& client, const std::string& url,
                                         const std::filesystem::path& target) {
        CurlRequest request;
        request.url = url;
        request.method = "POST";
        return Send(client, std::move(request), target);
    }

    static TestHttpsServer* server;
    TemporaryFolder folder;
    LineLog log;
};

TestHttpsServer* HttpClientTest::server = nullptr;

TEST_F(HttpClientTest, WritesTheBodyAndReportsProgressAsItArrives) {
    struct Case {
        const char* path;
        std::size_t size;
        bool announced;
    };
    const Case cases[] = {
        {"/bytes/200000?chunk=20000&pause=30", 200000, true},
        {"/unsized/40000?pause=30", 40000, false},
        {"/bytes/0", 0, true},
    };
    auto client = MakeClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto target = folder.Path() / "download.replay";
        const auto record = Post(*client, server->Url(c.path), target);
        ASSERT_TRUE(record->WaitUntilDone());
        EXPECT_EQ(record->Status(), 200);
        EXPECT_EQ(record->Path(), target.wstring());
        EXPECT_EQ(ReadFile(target), ServerBody(c.size));

        const auto reports = record->ProgressReports();
        ASSERT_FALSE(reports.empty());
        double previous = 0;
        bool sawPartial = false;
        for (const auto& report : reports) {
            EXPECT_GE(report.received, previous);
            previous = report.received;
            sawPartial = sawPartial ||
                         (report.received > 0 && report.received < static_cast<double>(c.size));
            if (report.received > 0) {
                EXPECT_EQ(report.total, c.announced ? static_cast<double>(c.size) : 0.0);
            }
        }
        EXPECT_EQ(reports.back().received, static_cast<double>(c.size));
        if (c.size > 0) {
            EXPECT_TRUE(sawPartial) << "no report while the body was still arriving";
        }
    }
    EXPECT_THAT(log.Lines(), SizeIs(0));
}

// As hosts built on libcurl often do, the client decodes what the server encoded: the file holds
// the decoded body, and the reports count the bytes that came.
TEST_F(HttpClientTest, DecodesACompressedBodyAndReportsTheBytesThatCame) {
    auto client = MakeClient();
    const auto target = folder.Path() / "download.replay";
    const auto record = Post(*client, server->Url("/gzip/200000"), target);
    ASSERT_TRUE(record->WaitUntilDone());
    EXPECT_EQ(record->Status(), 200);
    EXPECT_EQ(ReadFile(target), ServerBody(200000));
    const auto reports = record->ProgressReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_GT(reports.back().total, 0.0);
    EXPECT_LT(reports.back().total, 200000.0);  // the body compresses well
    EXPECT_EQ(reports.back().received, reports.back().total);
}

TEST_F(HttpClientTest, ErrorStatusesArePassedOnWithTheirBody) {
    auto client = MakeClient();
    for (const int status : {404, 500, 206}) {
        SCOPED_TRACE(status);
        const auto target = folder.Path() / "error.replay";
        const auto record = Post(*client, server->Url("/status/" + std::to_string(status)), target);
        ASSERT_TRUE(record->WaitUntilDone());
        EXPECT_EQ(record->Status(), status);
        EXPECT_EQ(ReadFile(target), "status body\n");
    }
    // A response is no failure of the host's: the plugin decides what a status means.
    EXPECT_THAT(log.Lines(), SizeIs(0));
}

TEST_F(HttpClientTest, NoResponseGivesStatusZeroAndOneConsoleLineWhy) {
    struct Case {
        std::string name;
        bool trustServer;
        std::string url;
        std::filesystem::path target;
        std::string why;
    };
    const Case cases[] = {
        {"connection refused", true,
         "https://127.0.0.1:" + std::to_string(RefusingPort()) + "/x?token=secret",
         folder.Path() / "refused.replay", "connect"},
        {"untrusted certificate", false, server->Url("/bytes/10?token=secret"),
         folder.Path() / "untrusted.replay", "certificate"},
        {"target folder missing", true, server->Url("/bytes/10?token=secret"),
         folder.Path() / "no-such-folder" / "x.replay", "cannot open"},
        {"unsupported scheme", true, "ftp://127.0.0.1/x?token=secret", folder.Path() / "ftp.replay",
         "Unsupported protocol"},
        {"connection closed before the announced length", true,
         server->Url("/short/1000?send=500&token=secret"), folder.Path() / "short.replay",
         "partial file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = MakeClient(c.trustServer);
        const auto record = Post(*client, c.url, c.target);
        ASSERT_TRUE(record->WaitUntilDone());
        EXPECT_EQ(record->Status(), 0);
        client.reset();
        EXPECT_EQ(record->Completions(), 1);
        const auto lines = log.Containing({"no response", c.why});
        EXPECT_THAT(lines, SizeIs(1)) << ::testing::PrintToString(log.Lines());
        for (const auto& line : log.Lines()) {
            EXPECT_THAT(line, ::testing::Not(HasSubstr("secret")))
                << "the query may carry a download token";
        }
        log.Clear();
    }
}

TEST_F(HttpClientTest, AbortAllEndsRunningTransfersBeforeItReturns) {
    auto client = MakeClient();
    const auto stalled = Post(*client, server->Url("/stall"), folder.Path() / "stalled.replay");
    ASSERT_TRUE(stalled->WaitUntilReceived(10));

    auto aborting =
        std::async(std::launch::async, [&] { client->AbortAll("the plugin is being unloaded"); });
    ASSERT_EQ(aborting.wait_for(kDeadline), std::future_status::ready) << "AbortAll hangs";
    aborting.get();
    // Already run, not merely scheduled: the plugin's code may be unloaded right after.
    EXPECT_EQ(stalled->Completions(), 1);
    EXPECT_EQ(stalled->Status(), 0);
    EXPECT_THAT(log.Containing({"aborted: the plugin is being unloaded"}), SizeIs(1));

    // The client goes on serving requests after an abort.
    const auto later = Post(*client, server->Url("/bytes/100"), folder.Path() / "later.replay");
    ASSERT_TRUE(later->WaitUntilDone());
    EXPECT_EQ(later->Status(), 200);
    EXPECT_EQ(stalled->Completions(), 1);
}

TEST_F(HttpClientTest, DestroyingTheClientEndsWhatIsStillRunning) {
    auto client = MakeClient();
    const auto stalled = Post(*client, server->Url("/stall"), folder.Path() / "stalled.replay");
    ASSERT_TRUE(stalled->WaitUntilReceived(10));
    auto destroying = std::async(std::launch::async, [&] { client.reset(); });
    ASSERT_EQ(destroying.wait_for(kDeadline), std::future_status::ready) << "the destructor hangs";
    EXPECT_EQ(stalled->Completions(), 1);
    EXPECT_EQ(stalled->Status(), 0);
}

TEST_F(HttpClientTest, AStalledTransferIsGivenUp) {
    auto client = MakeClient(true, 1);
    const auto stalled =
        Post(*client, server->Url("/stall?send=0"), folder.Path() / "stalled.replay");
    ASSERT_TRUE(stalled->WaitUntilDone());
    EXPECT_EQ(stalled->Status(), 0);
    EXPECT_THAT(log.Containing({"no response", "Timeout"}), SizeIs(1));
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBody) {
    struct Case {
        std::string method;
        std::string body;
        std::vector<CurlRequestPart> parts;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"POST", "", {}, {"POST\n", "Content-Length: 0\n", "X-Replay: yes\n"}},
        {"POST", "id=7", {}, {"POST\n", "Content-Length: 4\n", "\n\nid=7"}},
        {"PUT", "data", {}, {"PUT\n", "Content-Length: 4\n", "\n\ndata"}},
        {"GET", "", {}, {"GET\n", "X-Replay: yes\n"}},
        {"POST",
         "",
         {{"field", "value"}},
         {"POST\n", "multipart/form-data", "name=\"field\"", "value"}},
    };
    auto client = MakeClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body);
        CurlRequest request;
        request.url = server->Url("/echo");
        request.method = c.method;
        request.headers = {{"X-Replay", "yes"}};
        request.body = c.body;
        request.parts = c.parts;
        const auto target = folder.Path() / "echo.txt";
        const auto record = Send(*client, request, target);
        ASSERT_TRUE(record->WaitUntilDone());
        EXPECT_EQ(record->Status(), 200);
        const std::string echoed = ReadFile(target);
        EXPECT_EQ(echoed.rfind(c.method + "\n", 0), 0u) << echoed;
        for (const auto& part : c.expected) {
            EXPECT_THAT(echoed, HasSubstr(part));
        }
    }
}

TEST_F(HttpClientTest, TargetPathIsTakenFromTheWideStringAsUtf8) {
    auto client = MakeClient();
    const std::string base = folder.Path().string();
    const std::wstring target =
        std::wstring(base.begin(), base.end()) + L"/r\u00e9play \u20ac\U0001F600.replay";
    auto record = std::make_shared<TransferRecord>();
    CurlRequest request;
    request.url = server->Url("/bytes/30");
    request.method = "POST";
    client->Send(request, target, [record](int status, std::wstring path) {
        record->Done(status, std::move(path));
    });
    ASSERT_TRUE(record->WaitUntilDone());
    EXPECT_EQ(record->Status(), 200);
    EXPECT_EQ(record->Path(), target) << "the plugin gets back the very text it gave";
    EXPECT_EQ(
        ReadFile(folder.Path() / std::filesystem::u8path(u8"r\u00e9play \u20ac\U0001F600.replay")),
        ServerBody(30));
}

TEST(TrustedCertificatesTest, RefusesAnExtraFileWithoutCertificate) {
    TemporaryFolder folder;
    std::ofstream(folder.Path() / "empty.pem") << "";
    std::ofstream(folder.Path() / "key.pem")
        << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    for (const char* name : {"missing.pem", "empty.pem", "key.pem"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(
            standin_host::TrustedCertificatesWith(folder.Path() / name, [](const std::string&) {}),
            std::runtime_error);
    }
}

}  // namespace
