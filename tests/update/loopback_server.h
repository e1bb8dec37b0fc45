#pragma once
// The loopback HTTPS server of https_server.py, started for one test and stopped after it.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/files.h"

namespace tamsel::update::loopback {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary directory, removed with its contents.
class TemporaryFolder : public test::TempFolder {
  public:
    TemporaryFolder() : TempFolder("tamsel-update") {}
};

using test::read_file;
using test::write_file;

// Starts the server with its certificates in `folder`, on `port` (0: any free port).
class LoopbackServer {
  public:
    explicit LoopbackServer(const fs::path& folder, int port = 0) : folder_(folder) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::string port_text = std::to_string(port);
            execl(TAMSEL_PYTHON3, TAMSEL_PYTHON3, TAMSEL_UPDATE_SERVER, folder.c_str(), "--port",
                  port_text.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        // The server prints its port once it listens, or nothing if it could not start.
        std::FILE* stream = fdopen(out[0], "r");
        int pid = 0;
        if (!stream || std::fscanf(stream, "%d %d", &port_, &pid) != 2) {
            if (stream) std::fclose(stream);
            stop();
            throw std::runtime_error("the loopback HTTPS server did not start");
        }
        std::fclose(stream);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { stop(); }

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string ca_file() const { return (folder_ / "ca.pem").string(); }
    // What the server answers for the installer's path from now on.
    void serve_installer(const std::string& bytes) const {
        write_file(folder_ / "installer.bin", bytes);
    }

  private:
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    fs::path folder_;
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace tamsel::update::loopback
