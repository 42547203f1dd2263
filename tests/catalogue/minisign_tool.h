#pragma once
// Debian's minisign, run by the tests as a catalogue's maintainer runs it: a key pair made
// without a password, files signed with a trusted comment.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qw::test {

inline std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MinisignTool {
public:
    // A new key pair `name`.pub / `name`.key in `dir`.
    MinisignTool(const std::filesystem::path& dir, const std::string& name)
        : pub_(dir / (name + ".pub")), key_(dir / (name + ".key")) {
        ok_ = Run("-G -W -p '" + pub_.string() + "' -s '" + key_.string() + "'");
    }
    bool ok() const { return ok_; }
    const std::filesystem::path& publicKeyFile() const { return pub_; }
    // The base64 line of the public key, as the program carries it.
    std::string PublicKey() const {
        const std::string text = FileText(pub_);
        const size_t start = text.find('\n') + 1;
        return text.substr(start, text.find('\n', start) - start);
    }
    // Writes `file`.minisig; legacy: the "Ed" form that signs the file itself.
    bool Sign(const std::filesystem::path& file, const std::string& trustedComment, bool legacy = false) const {
        return Run(std::string("-S") + (legacy ? " -l" : "") + " -s '" + key_.string() + "' -m '" + file.string() +
                   "' -t '" + trustedComment + "'");
    }

private:
    static bool Run(const std::string& args) {
        return std::system((std::string(QW_MINISIGN) + " " + args + " </dev/null >/dev/null 2>&1").c_str()) == 0;
    }
    std::filesystem::path pub_;
    std::filesystem::path key_;
    bool ok_ = false;
};

}  // namespace qw::test
