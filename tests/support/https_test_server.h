/*
 * Lets HTTPS client tests talk to a real server whose certificate is good, signed by an unknown
 * authority or made out to another host. TestCertificates calls openssl to create the keys and
 * certificates in a temporary folder, and TestServer starts the Python script with one of them,
 * learns its port from the first output line and reads later lines as received requests. Check
 * ok() before starting a server, since a failed openssl call leaves files missing.
 */
#pragma once

#include <strings.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/child_process.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_paths.h"

// A real TLS peer on loopback for the HTTPS tests: a throwaway certificate
// authority and a python3 server (tests/support/https_test_server.py) that
// plays one scenario. Nothing here ever leaves 127.0.0.1.
namespace CorvaneEQ::test {

using namespace std::chrono_literals;

// Certificates made afresh for each test program: a trusted authority, an
// authority nobody trusts, and server certificates for the loopback address
// from either, plus one for another host name.
class TestCertificates {
public:
    // Writes one openssl configuration whose sections serve all the certificates: [authority] for
    // the two signers, [loopback] and [elsewhere] for the servers. The stream is a temporary, so
    // the file is flushed and closed at the end of the statement, before openssl reads it.
    TestCertificates() {
        std::ofstream(folder_.file("x509.cnf")) << "[req]\n"
                                                   "distinguished_name = dn\n"
                                                   "prompt = no\n"
                                                   "[dn]\n"
                                                   "CN = test\n"
                                                   "[authority]\n"
                                                   "basicConstraints = critical,CA:TRUE\n"
                                                   "keyUsage = critical,keyCertSign,cRLSign\n"
                                                   "subjectKeyIdentifier = hash\n"
                                                   "[loopback]\n"
                                                   "basicConstraints = CA:FALSE\n"
                                                   "keyUsage = critical,digitalSignature\n"
                                                   "extendedKeyUsage = serverAuth\n"
                                                   "subjectAltName = IP:127.0.0.1,DNS:localhost\n"
                                                   "[elsewhere]\n"
                                                   "basicConstraints = CA:FALSE\n"
                                                   "keyUsage = critical,digitalSignature\n"
                                                   "extendedKeyUsage = serverAuth\n"
                                                   "subjectAltName = DNS:updates.example.org\n";
        // The authorities come first because signing needs their certificate and key files. The
        // chain stops at the first failure and leaves ok_ false. "good" should pass a client that
        // trusts authorityFile(), "foreign" fails on its signer and "misnamed" on its host name.
        ok_ = authority("trusted") && authority("stranger") && server("good", "trusted", "loopback", 2) &&
              server("foreign", "stranger", "loopback", 3) && server("misnamed", "trusted", "elsewhere", 4);
    }

    bool ok() const { return ok_; }
    // The only authority a client under test should be given; adding "stranger" would make
    // "foreign" acceptable.
    std::string authorityFile() const { return folder_.file("trusted.pem"); }
    std::string certificate(const std::string& name) const { return folder_.file(name + ".pem"); }
    std::string key(const std::string& name) const { return folder_.file(name + ".key"); }

private:
    // Puts the program name in front of the arguments and counts only exit status 0 as success.
    bool openssl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "openssl");
        return runProgram(arguments) == 0;
    }
    // Makes a self-signed certificate with a new P-256 key in one step. -nodes leaves the key file
    // unencrypted, so no later command stops to ask for a passphrase.
    bool authority(const std::string& name) {
        return openssl({"req", "-x509", "-config", folder_.file("x509.cnf"), "-extensions", "authority", "-newkey",
                        "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key(name), "-out",
                        certificate(name), "-days", "2", "-subj", "/CN=CorvaneEQ test authority " + name});
    }
    // Works in two steps: a new key with a signing request, then a certificate signed by the named
    // authority. The extensions are given at the second step, because they come from the section
    // named there and not from the request. Each caller passes a different serial number, which
    // keeps certificates of the same authority apart.
    bool server(const std::string& name, const std::string& signer, const std::string& extensions, int serial) {
        return openssl({"req", "-new", "-config", folder_.file("x509.cnf"), "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key(name), "-out",
                        folder_.file(name + ".csr"), "-subj", "/CN=" + name}) &&
               openssl({"x509", "-req", "-in", folder_.file(name + ".csr"), "-CA", certificate(signer), "-CAkey",
                        key(signer), "-set_serial", std::to_string(serial), "-days", "2", "-extfile",
                        folder_.file("x509.cnf"), "-extensions", extensions, "-out", certificate(name)});
    }

    TempFolder folder_;
    bool ok_ = false;
};

// Prefers the system interpreter when it is executable; otherwise the bare name leaves the choice
// to the program search.
inline std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// One run of the test server, playing `scenario` with the named certificate.
class TestServer {
public:
    // Blocks for up to 20 seconds until the server reports its port, so a client can connect once
    // the constructor returns. The line "port 43211" gives 43211, the text after its first five
    // characters. If no line comes or it begins otherwise, port_ stays 0, which a test should
    // check.
    TestServer(const TestCertificates& certificates, const std::string& scenario, const std::string& certificate,
               std::size_t bodyBytes = 0, std::vector<std::string> moreArguments = {})
        : process_(arguments(certificates, scenario, certificate, bodyBytes, std::move(moreArguments))) {
        std::string line;
        if (process_.readLine(line, 20s) && line.rfind("port ", 0) == 0) port_ = std::stoi(line.substr(5));
    }

    int port() const { return port_; }
    // The caller picks the host, so a test can reach the same server by address or by name. The
    // path needs its own leading slash.
    std::string url(const std::string& scheme, const std::string& host, const std::string& path) const {
        return scheme + "://" + host + ":" + std::to_string(port_) + path;
    }

    // Requests received so far, each {"line": ..., "headers": [[name, value]...]}.
    std::vector<nlohmann::json> requests() {
        // held_ also keeps the lines taken by waitForRequest, so the result covers every request
        // read so far, not just the new ones. Each line must be JSON, as parse() throws otherwise;
        // the port line is not among them because the constructor consumed it.
        for (std::string& line : process_.linesSoFar()) held_.push_back(std::move(line));
        std::vector<nlohmann::json> parsed;
        for (const std::string& line : held_) parsed.push_back(nlohmann::json::parse(line));
        return parsed;
    }
    // Takes one line from the server and keeps it for requests(). On false nothing was read and
    // held_ is unchanged.
    bool waitForRequest(std::chrono::milliseconds timeout) {
        std::string line;
        if (!process_.readLine(line, timeout)) return false;
        held_.push_back(line);
        return true;
    }

    // The "reply" scenario: `status` with `body` (as bytes) for every request.
    static TestServer replying(const TestCertificates& certificates, int status, const std::string& body) {
        // Returned as a temporary, so the object is built directly in the caller's variable and
        // the running process is never moved.
        return TestServer(certificates, "reply", "good", 0, {"--status", std::to_string(status), "--body", body});
    }

private:
    // Static because it runs while process_ is being initialized, before the other members exist.
    static std::vector<std::string> arguments(const TestCertificates& certificates, const std::string& scenario,
                                              const std::string& certificate, std::size_t bodyBytes,
                                              std::vector<std::string> moreArguments) {
        // One name selects both files, so certificate and key always match: "misnamed" gives
        // misnamed.pem and misnamed.key.
        std::vector<std::string> all{python(),       sourceDir() + "/tests/support/https_test_server.py",
                                     "--cert",       certificates.certificate(certificate),
                                     "--key",        certificates.key(certificate),
                                     "--scenario",   scenario,
                                     "--body-bytes", std::to_string(bodyBytes)};
        all.insert(all.end(), moreArguments.begin(), moreArguments.end());
        return all;
    }

    BackgroundProcess process_;
    int port_ = 0;
    std::vector<std::string> held_;
};

// A request header's value as the server saw it (names compared without
// case), or none.
inline std::optional<std::string> header(const nlohmann::json& request, const std::string& name) {
    // Expects an entry from requests(), since looking up a missing "headers" key in a const JSON
    // object is undefined. If a header was sent more than once, the first one is returned.
    for (const auto& pair : request["headers"])
        if (strcasecmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0) return pair[1].get<std::string>();
    return std::nullopt;
}

// The loopback server must be reached directly, whatever the environment
// says about proxies.
inline void clearProxySettings() {
    // Both spellings are removed because programs differ in which one they read. The change
    // affects the whole process and the children it starts later, so call this before other
    // threads run, as unsetenv may not race with code reading the environment.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(name);
}

}  // namespace CorvaneEQ::test
