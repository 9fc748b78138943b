#include "support/release_fixture.hpp"


#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "fw/semver.hpp"
#include "fw/url.hpp"

namespace updater_test {

using namespace std::chrono_literals;

// Padded base64: each full 3-byte group becomes 24 bits cut into four 6-bit indices; e.g. "Man" is
// 0x4D616E, indices 19, 22, 5, 46, giving "TWFu".
std::string base64(std::string_view data) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Writing i + 2 < size rather than i < size - 2 keeps the test from wrapping around when the
    // input has fewer than 2 bytes.
    for (; i + 2 < data.size(); i += 3) {
        // Going through unsigned char first keeps bytes of 0x80 and above from sign-extending into
        // the high bits.
        const auto n = (static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16) |
                       (static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // A 1- or 2-byte tail is zero-padded to 24 bits: 1 byte gives two characters and "==", 2 bytes
    // give three and "="; e.g. "M" gives "TQ==".
    if (const std::size_t rest = data.size() - i; rest > 0) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
        if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Binary mode so every byte comes back unchanged; only a file that cannot be opened throws.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bytes read_bytes(const fs::path& path) {
    const std::string text = read_text(path);
    return bytes(text.begin(), text.end());
}

// Parent folders are made first and an existing file is truncated; the stream is checked after the
// write, so a failed open or a failed write both throw.
void write_file(const fs::path& path, std::string_view data) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const fs::path& path, const bytes& data) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Deterministic: the same count and seed always give the same bytes, each the low 8 bits of one
// generator output.
bytes random_bytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    bytes out(count);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(generator());
    return out;
}

// Waits up to 20 seconds; an empty status means the program had not ended by then, and the message
// then says "still running".
void run(const std::string& program, std::vector<std::string> args) {
    test_support::child_process child({.program = program, .args = std::move(args)});
    const auto status = child.wait(20s);
    if (!status || !status->exited_with(0))
        throw std::runtime_error(program + " failed (" + (status ? describe(*status) : "still running") +
                                 "): " + child.stderr_text());
}

// E.g. release_comment("1.2.0") gives "fw-test-app 1.2.0 linux-x86_64".
std::string release_comment(const std::string& version, const std::string& platform) {
    return std::string(test_product) + " " + version + " " + platform;
}

// ---- signing_key ----

signing_key::signing_key() : m_public_key(m_dir / "key.pub"), m_secret_key(m_dir / "key.sec") {
    // m_dir is declared before the two paths, so it already exists when they are built from it; -W
    // makes the key without a password, so signing needs no input.
    run("minisign", {"-G", "-W", "-p", m_public_key.string(), "-s", m_secret_key.string()});
}

std::string signing_key::sign(const fs::path& file, const sign_options& options) const {
    // The signature lands in the key's folder under the file's name plus ".minisig" and is read
    // back at once, so a later signing of a same-named file does no harm.
    const fs::path signature = m_dir / (file.filename().string() + ".minisig");
    std::vector<std::string> args = {"-S", "-s", m_secret_key.string(), "-m", file.string(), "-x", signature.string()};
    if (options.legacy) args.push_back("-l");
    if (options.trusted_comment) {
        args.push_back("-t");
        args.push_back(*options.trusted_comment);
    }
    run("minisign", std::move(args));
    return read_text(signature);
}

// Function-local static: the key is made on the first call and the same one is returned for the
// rest of the run.
const signing_key& release_key() {
    static const signing_key key;
    return key;
}

// ---- release_server ----

release_server& release_server::shared() {
    static release_server server;
    return server;
}

// As with signing_key, m_dir comes first among the members, so the paths built from it are valid.
release_server::release_server()
    : m_root(m_dir / "www"), m_ca_file(m_dir / "ca.pem"), m_log(m_dir / "requests.log") {
    fs::create_directories(m_root);
    const fs::path ca_key = m_dir / "ca.key";
    const fs::path key = m_dir / "server.key";
    const fs::path request = m_dir / "server.csr";
    const fs::path certificate = m_dir / "server.pem";
    const fs::path extensions = m_dir / "server.ext";
    // The IP subjectAltName matches the host in origin(), so a client checking the certificate
    // against the throw-away CA accepts it; CA:FALSE and serverAuth make it a server leaf.
    write_file(extensions, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");

    // A self-signed CA with an unencrypted P-256 key (-nodes); its certificate is what ca_file()
    // gives to clients.
    run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", ca_key.string(), "-out", m_ca_file.string(), "-days", "2", "-subj",
                    "/CN=updater test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"});
    run("openssl", {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    key.string(), "-out", request.string(), "-subj", "/CN=127.0.0.1"});
    // The CA signs the server's request, adding the extensions from the file written above.
    run("openssl", {"x509", "-req", "-in", request.string(), "-CA", m_ca_file.string(), "-CAkey", ca_key.string(),
                    "-set_serial", "2", "-days", "2", "-extfile", extensions.string(), "-out", certificate.string()});

    // The script is found next to this source file, so it does not depend on the working
    // directory.
    const fs::path script = fs::path(__FILE__).parent_path() / "https_server.py";
    m_process = std::make_unique<test_support::child_process>(test_support::launch_options{
        .program = "/usr/bin/python3",
        .args = {"-u", script.string(), "--root", m_root.string(), "--cert", certificate.string(), "--key",
                 key.string(), "--log", m_log.string()}});
    // The server prints "port N" and a newline once it listens; e.g. "port 40123\n" gives 40123,
    // since stoi stops at the newline.
    if (!m_process->wait_for_stdout("\n", 10s))
        throw std::runtime_error("the HTTPS server did not start: " + m_process->stderr_text());
    const std::string announced = m_process->stdout_text();
    if (!announced.starts_with("port ")) throw std::runtime_error("unexpected server output: " + announced);
    m_port = static_cast<std::uint16_t>(std::stoi(announced.substr(5)));
}

std::string release_server::origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }

// One entry per line of the server's log; before any request there is no log file and the list is
// empty.
std::vector<std::string> release_server::requests() const {
    std::vector<std::string> lines;
    std::istringstream in(fs::exists(m_log) ? read_text(m_log) : std::string());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// ---- releases ----

fw::json manifest_json(const release& r, const std::string& platform) {
    // A location starting with "/" is a path on the shared server, e.g. "/a.bin" becomes origin()
    // + "/a.bin"; any other text is used as the whole URL. Calling shared() here starts the server
    // on first use.
    const std::string location = r.package_location.starts_with("/")
                                     ? release_server::shared().origin() + r.package_location
                                     : r.package_location;
    fw::json manifest = {{"version", r.version},
                         {"platforms", {{platform, {{"url", location}, {"signature", r.signature_base64}}}}}};
    // notes and pub_date appear in the manifest only when set.
    if (r.notes) manifest["notes"] = *r.notes;
    if (r.pub_date) manifest["pub_date"] = *r.pub_date;
    return manifest;
}

std::string publish_manifest(const std::string& name, const fw::json& manifest) {
    auto& server = release_server::shared();
    write_file(server.root() / (name + ".json"), manifest.dump());
    return server.origin() + "/" + name + ".json";
}

published publish(const std::string& name, const std::string& version, const bytes& package, const signing_key& key,
                  const sign_options& options) {
    auto& server = release_server::shared();
    const fs::path package_file = server.root() / (name + ".bin");
    write_file(package_file, package);
    // A copy, so the caller's options stay as given while the default trusted comment is filled
    // in.
    sign_options signing = options;
    if (!signing.trusted_comment) signing.trusted_comment = release_comment(version);
    const release r{.version = version,
                    .notes = "Fixes.",
                    .pub_date = "2025-03-01T10:00:00Z",
                    .package_location = "/" + name + ".bin",
                    .signature_base64 = base64(key.sign(package_file, signing))};
    // The manifest URL, where the package was written, and a copy of its bytes.
    return {publish_manifest(name, manifest_json(r)), package_file, package};
}

fw::json updater_config(const std::vector<std::string>& endpoints, const signing_key& key) {
    return {{"endpoints", endpoints},
            {"pubkey", key.public_key_base64()},
            {"windows", {{"installMode", "passive"}}}};
}

fw::updater_builder builder_for(const std::vector<std::string>& endpoints, const std::string& current,
                                const signing_key& key) {
    // A version that does not parse throws before anything is built.
    auto version = fw::semver::parse(current);
    if (!version) throw std::runtime_error("bad version " + current);
    fw::updater_builder builder(updater_config(endpoints, key), *version, "linux", "x86_64");
    // The builder trusts only the shared server's throw-away CA, and its product is the one
    // release_comment puts into trusted comments.
    builder.root_certificate(release_server::shared().ca_file()).product(test_product);
    return builder;
}

fw::update expect_update(const fw::updater& updater) {
    // The outer result fails on error; an empty inner value means the check found no update.
    auto found = updater.check();
    if (!found) throw std::runtime_error("check failed: " + found.error().message);
    if (!*found) throw std::runtime_error("check found no update");
    return std::move(**found);
}

}  // namespace updater_test
