#include "engine/servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qw::test {
namespace fs = std::filesystem;

Child::~Child() { Stop(); }

bool Child::Start(const std::vector<std::string>& argv, std::string* firstLine, int timeoutMs) {
    int out[2] = {-1, -1};
    if (firstLine && pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (firstLine) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        if (firstLine) close(out[0]), close(out[1]);
        return false;
    }
    if (!firstLine) return true;
    close(out[1]);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        if (read(out[0], &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    close(out[0]);
    *firstLine = line;
    return !line.empty();
}

void Child::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool WaitForPort(int port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool Nginx::Start(const fs::path& workDir, const fs::path& root, const std::string& limitRate) {
    dir_ = workDir;
    fs::create_directories(dir_ / "tmp");
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreePort();
        std::ofstream(dir_ / "nginx.conf")
            << "worker_processes 1;\npid " << (dir_ / "nginx.pid").string() << ";\nerror_log "
            << (dir_ / "error.log").string() << ";\nevents { worker_connections 256; }\nhttp {\n"
            << "  access_log " << (dir_ / "access.log").string() << ";\n"
            << "  client_body_temp_path " << (dir_ / "tmp").string() << ";\n"
            << "  proxy_temp_path " << (dir_ / "tmp").string() << ";\n"
            << "  fastcgi_temp_path " << (dir_ / "tmp").string() << ";\n"
            << "  uwsgi_temp_path " << (dir_ / "tmp").string() << ";\n"
            << "  scgi_temp_path " << (dir_ / "tmp").string() << ";\n"
            << "  sendfile on;\n  keepalive_requests 100000;\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
            << "    location /files/ { alias " << root.string() << "/; }\n"
            << "    location /limited/ { alias " << root.string() << "/; limit_rate " << limitRate << "; }\n"
            << "  }\n}\n";
        if (!child_.Start({QW_NGINX, "-e", (dir_ / "error.log").string(), "-p", dir_.string(), "-c",
                           (dir_ / "nginx.conf").string(), "-g", "daemon off;"}))
            return false;
        if (WaitForPort(port_, 10000)) return true;
        child_.Stop();
    }
    return false;
}

bool MisbehavingServer::Start() {
    std::string line;
    if (!child_.Start({"/usr/bin/python3", QW_TEST_SERVER}, &line)) return false;
    port_ = std::atoi(line.c_str());
    return port_ > 0 && WaitForPort(port_, 10000);
}

std::string RunCapture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::pair<long, long> MisbehavingServer::Stats(const std::string& name) const {
    std::istringstream in(RunCapture("curl -s " + Url("/stats/" + name)));
    long requests = -1, bytes = -1;
    in >> requests >> bytes;
    return {requests, bytes};
}

std::pair<long, long> MisbehavingServer::Connections(const std::string& name) const {
    std::istringstream in(RunCapture("curl -s " + Url("/connections/" + name)));
    long most = -1, refused = -1;
    in >> most >> refused;
    return {most, refused};
}

bool MisbehavingServer::Bump(const std::string& name) const {
    return RunCapture("curl -s -o /dev/null -w '%{http_code}' -X POST " + Url("/bump/" + name)) == "204";
}

std::string MisbehavingServer::Body(long size, int version) {
    const fs::path file = fs::temp_directory_path() / ("qw-body-" + std::to_string(getpid()) + "-" +
                                                       std::to_string(size) + "-" + std::to_string(version));
    RunCapture(std::string("/usr/bin/python3 ") + QW_TEST_SERVER + " --dump " + std::to_string(size) + " " +
               std::to_string(version) + " " + file.string());
    std::string bytes = ReadFileBytes(file);
    fs::remove(file);
    return bytes;
}

std::string ReadFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace qw::test
