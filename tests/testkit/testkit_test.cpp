// The shared test helpers do what the tests lean on: a loopback server that is up when its
// constructor returns and gone when its destructor does, ports that are free or refuse, and
// torrents whose hash agrees with a real torrent reader.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text_util.h"
#include "platform/torrent_reader.h"
#include "testkit/httplib_server.h"
#include "testkit/ports.h"
#include "testkit/temp_dir.h"
#include "testkit/torrent_maker.h"

namespace xl::testkit {
namespace {

// 0 when a connection to the loopback port is accepted, else the errno of connect.
int ConnectError(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int error = result == 0 ? 0 : errno;
    close(fd);
    return error;
}

TEST(TestkitHttplibServer, ServesUntilItsDestructorAndThenRefuses) {
    int port = 0;
    {
        HttplibServer site;
        site.server().Get("/hi", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hi", "text/plain");
        });
        site.Start();
        port = site.port();
        EXPECT_EQ(site.base(), "http://127.0.0.1:" + std::to_string(port));
        httplib::Client client("127.0.0.1", port);
        const auto answer = client.Get("/hi");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "hi");
    }
    EXPECT_EQ(ConnectError(port), ECONNREFUSED);
}

TEST(TestkitHttplibServer, AnUnstartedServerIsDestroyedAtOnce) {
    HttplibServer site;
    site.Stop();
}

TEST(TestkitPorts, UnusedRefusesAndFreeBinds) {
    EXPECT_EQ(ConnectError(UnusedPort()), ECONNREFUSED);
    httplib::Server server;
    const int port = FreePort();
    EXPECT_GT(port, 0);
    EXPECT_TRUE(server.bind_to_port("127.0.0.1", port));
}

TEST(TestkitTorrentMaker, HashAgreesWithATorrentReader) {
    TempDir dir;
    const MadeTorrent made = MakeTorrent(dir, "sample");
    const std::string path = dir.Write("copy.torrent", made.bytes);
    EXPECT_EQ(made.hash.size(), 40u);
    EXPECT_EQ(made.hash, ToUpperAscii(TorrentFile::Open(path).InfoHash()));
    EXPECT_NE(MakeTorrent(dir, "other").hash, made.hash);
}

}  // namespace
}  // namespace xl::testkit
