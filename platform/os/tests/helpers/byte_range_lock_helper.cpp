// Second process of the byte-range lock tests. Reads commands from standard
// input, one per line, and answers each with one line:
//   open <path> rw|ro          -> "ok <id>" (a file object of its own open file)
//   lock <id> <start> <len> s|x -> "1" granted, "0" refused
//   unlock <id> <start> <len>  -> "1" / "0"
//   test <id> <start> <len>    -> "1" locked by anyone / "0"
//   close <id>                 -> "ok"
//   quit                       -> "ok", then exits 0
// Anything else answers "error ...".
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/byte_range_lock.h"

namespace {

struct OpenFile {
    int fd = -1;
    std::unique_ptr<qvx::TByteRangeLocks> locks;
};

void Answer(const std::string& line) {
    const std::string out = line + "\n";
    (void)!::write(1, out.data(), out.size());
}

}  // namespace

int main() {
    std::vector<OpenFile> files;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "quit") {
            Answer("ok");
            return 0;
        }
        if (cmd == "open") {
            std::string path, mode;
            in >> path >> mode;
            const bool writable = mode == "rw";
            const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
            if (fd < 0) {
                Answer("error open");
                continue;
            }
            files.push_back({fd, std::make_unique<qvx::TByteRangeLocks>(fd, writable)});
            Answer("ok " + std::to_string(files.size() - 1));
            continue;
        }
        size_t id = 0;
        in >> id;
        if (id >= files.size() || files[id].fd < 0) {
            Answer("error id");
            continue;
        }
        OpenFile& f = files[id];
        int64_t start = 0, length = 0;
        if (cmd == "lock") {
            std::string kind;
            in >> start >> length >> kind;
            Answer(f.locks->Lock(start, length, kind == "x") ? "1" : "0");
        } else if (cmd == "unlock") {
            in >> start >> length;
            Answer(f.locks->Unlock(start, length) ? "1" : "0");
        } else if (cmd == "test") {
            in >> start >> length;
            Answer(f.locks->IsLocked(start, length) ? "1" : "0");
        } else if (cmd == "close") {
            f.locks->ForgetAll();
            ::close(f.fd);
            f.fd = -1;
            Answer("ok");
        } else {
            Answer("error command");
        }
    }
    return 0;
}
