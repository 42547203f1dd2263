// qwimage: the imaging tool's image format on the host, for the catalogue's maintainers
// and for tests.
//   qwimage capture PARTITION IMAGE [-zN]   PARTITION: a block device or a partition file
//   qwimage apply IMAGE PARTITION [N] [sha256:HEX]
//                                           N: the image's partition, 1 when not given;
//                                           HEX: the digest the image file must have
//   qwimage verify IMAGE
//   qwimage list IMAGE
// capture and verify print the image file's digest ("sha256:<hex>") on stdout.
// Exit 0 on success, 1 with a one-line reason on stderr, 2 for a wrong command line.
#include <iostream>
#include <string>
#include <vector>

#include "image_ops.h"

namespace {

int Usage() {
    std::cerr << "usage: qwimage capture PARTITION IMAGE [-zN] | apply IMAGE PARTITION [N] [sha256:HEX] | verify IMAGE | "
                 "list IMAGE\n";
    return 2;
}

int Done(const qw::imaging::OpResult& r, bool showDigest = false) {
    if (r.ok && showDigest) std::cout << "sha256:" << r.sha256 << "\n";
    if (r.ok) return 0;
    std::cerr << "qwimage: " << r.reason << "\n";
    return 1;
}

void Show(const std::string& line) { std::cerr << "qwimage: " << line << "\n"; }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return Usage();
    const std::string& verb = a[0];
    if (verb == "capture" && (a.size() == 3 || a.size() == 4)) {
        qw::imaging::CaptureOptions o;
        if (a.size() == 4) {
            if (a[3].size() != 3 || a[3].compare(0, 2, "-z") != 0 || a[3][2] < '0' || a[3][2] > '9') return Usage();
            o.compression = a[3][2] - '0';
        }
        o.progress = Show;
        return Done(qw::imaging::CaptureImage(a[1], a[2], o), true);
    }
    if (verb == "apply" && a.size() >= 3 && a.size() <= 5) {
        int index = 1;
        qw::imaging::ApplyOptions o;
        for (std::size_t i = 3; i < a.size(); ++i) {
            if (a[i].rfind("sha256:", 0) == 0 && o.imageSha256.empty()) {
                o.imageSha256 = a[i].substr(7);
                if (o.imageSha256.size() != 64 || o.imageSha256.find_first_not_of("0123456789abcdef") != std::string::npos)
                    return Usage();
            } else if (i == 3 && !a[i].empty() && a[i].size() <= 3 &&
                       a[i].find_first_not_of("0123456789") == std::string::npos) {
                index = std::stoi(a[i]);
            } else {
                return Usage();
            }
        }
        o.progress = Show;
        return Done(qw::imaging::ApplyImage(a[1], index, a[2], o));
    }
    if (verb == "verify" && a.size() == 2) return Done(qw::imaging::VerifyImage(a[1]), true);
    if (verb == "list" && a.size() == 2) return Done(qw::imaging::ListImage(a[1], std::cout));
    return Usage();
}
