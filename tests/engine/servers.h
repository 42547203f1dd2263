#pragma once
// Test servers on loopback, started on free ports and stopped with the fixture: nginx with
// its own configuration in a temporary folder, and our misbehaving server.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qw::test {

// A child process; killed and reaped when destroyed.
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Starts argv[0] with these arguments; with `firstLine` its first output line is read
    // (bounded by `timeoutMs`) and returned through it.
    bool Start(const std::vector<std::string>& argv, std::string* firstLine = nullptr, int timeoutMs = 10000);
    void Stop();

private:
    int pid_ = -1;
};

// True once something accepts connections on 127.0.0.1:port (polled, bounded).
bool WaitForPort(int port, int timeoutMs);
// A port nobody listens on right now.
int FreePort();

class Nginx {
public:
    // Serves `root` at /files/ and again at /limited/ with `limit_rate` per connection.
    bool Start(const std::filesystem::path& workDir, const std::filesystem::path& root, const std::string& limitRate);
    int port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::filesystem::path accessLog() const { return dir_ / "access.log"; }

private:
    std::filesystem::path dir_;
    int port_ = 0;
    Child child_;
};

class MisbehavingServer {
public:
    bool Start();
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Requests seen and body bytes sent for a name.
    std::pair<long, long> Stats(const std::string& name) const;
    // Most connections open at once for a name, and connections refused for it.
    std::pair<long, long> Connections(const std::string& name) const;
    bool Bump(const std::string& name) const;
    // The body the server sends for this size and version.
    static std::string Body(long size, int version);

private:
    int port_ = 0;
    Child child_;
};

std::string ReadFileBytes(const std::filesystem::path& file);
// One curl command's output (for talking to the servers).
std::string RunCapture(const std::string& command);

}  // namespace qw::test
