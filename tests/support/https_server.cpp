/*
 * A throwaway HTTPS server on the loopback address. A fresh CA and a server certificate are made
 * for each server; the certificate is signed by that CA or by a second CA that is never written
 * out. Only the first CA goes into a temporary bundle for clients. httplib runs the server on its
 * own thread, and every GET and POST goes through one dispatcher. The dispatcher records the
 * request and looks up the handler registered for its method and exact path. Helpers serve content
 * that honours a byte-range start, or stops partway and drops the connection.
 */
#include "support/https_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Every failed setup step throws with a "test server:" prefix, so the test fails instead of
// running on a half-made server.
void Require(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

Key NewKey()
{
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Require(key != nullptr, "key generation failed");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    // With no config database, values must be literal. Issuer and subject are both set, so the key
    // identifier extensions can refer to each one.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Require(extension != nullptr, "bad certificate extension");
    // X509_add_ext stores its own copy, so this extension is freed here.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`; self-signed when `issuer` is null.
Cert NewCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    Cert cert(X509_new(), X509_free);
    Require(cert != nullptr, "X509_new failed");
    // Version value 2 is X.509 v3, which the extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), issuer ? 2 : 1);
    // Valid from an hour ago for a week, so small clock differences between test and server do not
    // matter.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    // A self-signed certificate is its own signer, so its issuer name is its own subject.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    } else {
        // The CA may sign certificates and revocation lists, and nothing else.
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // A server certificate is signed with its issuer's key; a CA is signed with its own.
    Require(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing failed");
    return cert;
}

void WritePem(const fs::path& path, X509* cert)
{
    FILE* file = std::fopen(path.c_str(), "w");
    Require(file != nullptr, "cannot write the CA bundle");
    // The result is checked only after fclose, so the file is closed on both paths.
    const bool written = PEM_write_X509(file, cert) == 1;
    std::fclose(file);
    Require(written, "cannot write the CA bundle");
}

fs::path MakeTempFolder()
{
    // mkdtemp replaces the "XXXXXX" in place, which is why the string's writable buffer is passed.
    std::string pattern = (fs::temp_directory_path() / "kestrovane-https-XXXXXX").string();
    Require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
    return pattern;
}

// httplib's thread pool, counting the connections that it is handed.
class CountingPool : public httplib::ThreadPool {
public:
    CountingPool(size_t threads, std::atomic<int>& connections)
        : ThreadPool(threads), connections_(connections)
    {
    }
    void enqueue(std::function<void()> task) override
    {
        ++connections_;
        ThreadPool::enqueue(std::move(task));
    }

private:
    std::atomic<int>& connections_;
};

} // namespace

TestTlsIdentity MakeTestTlsIdentity(bool trusted)
{
    TestTlsIdentity identity;
    identity.folder = MakeTempFolder();
    Key caKey = NewKey();
    // Only this CA is written to ca.pem; a server signed by the other CA fails verification
    // against that bundle.
    Cert ca = NewCertificate("Kestrovane test CA", caKey.get(), nullptr, nullptr);
    identity.caBundlePath = identity.folder / "ca.pem";
    WritePem(identity.caBundlePath, ca.get());

    Key otherCaKey = NewKey();
    Cert otherCa = NewCertificate("Kestrovane untrusted CA", otherCaKey.get(), nullptr, nullptr);
    Key serverKey = NewKey();
    Cert serverCert = NewCertificate("127.0.0.1", serverKey.get(), trusted ? ca.get() : otherCa.get(),
                                     trusted ? caKey.get() : otherCaKey.get());
    // Ownership moves from the unique pointers into shared pointers that keep the matching free
    // functions.
    identity.certificate = std::shared_ptr<X509>(serverCert.release(), X509_free);
    identity.key = std::shared_ptr<EVP_PKEY>(serverKey.release(), EVP_PKEY_free);
    return identity;
}

HttpsServer::HttpsServer(Certificate certificate)
{
    // identity is local, and its pointers are released when the constructor ends.
    const TestTlsIdentity identity = MakeTestTlsIdentity(certificate == Certificate::Trusted);
    folder_ = identity.folder;
    caBundlePath_ = identity.caBundlePath;

    // The server's context takes its own references to the certificate and key.
    server_ = std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get());
    Require(server_->is_valid(), "invalid TLS context");
    // Each connection httplib hands to its pool passes through enqueue and is counted in
    // connections_.
    server_->new_task_queue = [this] {
        return new CountingPool(CPPHTTPLIB_THREAD_POOL_COUNT, connections_);
    };
    auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
        Dispatch(request, response);
    };
    // As a production server does: no Nagle delay behind a short answer, and a connection kept
    // for as many requests as a client sends on it.
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(100000);
    // The ".*" patterns send every GET and POST to Dispatch. Routes are therefore looked up per
    // request and can be added while the server runs.
    server_->Get(".*", dispatch);
    server_->Post(".*", dispatch);
    // Binding happens before the thread starts, so port_ is known at once and a bind failure
    // throws here.
    port_ = server_->bind_to_any_port("127.0.0.1");
    Require(port_ > 0, "cannot bind 127.0.0.1");
    // The flag lives in shared storage that both the thread and the constructor hold.
    const auto loopEnded = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, loopEnded] {
        server_->listen_after_bind();
        *loopEnded = true;
    });
    // stop() does nothing to a server whose loop has not started yet. A loop that ends at once, or
    // never starts, fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!server_->is_running() && !*loopEnded && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A loop that ended by itself is joined before the throw, so no thread is left running.
    if (*loopEnded) {
        thread_.join();
        Require(false, "its loop ended at once");
    }
    if (!server_->is_running()) {
        // The thread cannot be joined or left behind while it may still use the server.
        std::fprintf(stderr, "test server: its loop did not start within 20 s\n");
        std::abort();
    }
}

HttpsServer::~HttpsServer()
{
    // stop must come before join, since listen_after_bind blocks until the server stops.
    server_->stop();
    thread_.join();
    std::error_code ignored;
    // The error_code form of remove_all does not throw, so a leftover folder cannot fail the
    // destructor.
    fs::remove_all(folder_, ignored);
}

void HttpsServer::Get(const std::string& path, Handler handler)
{
    std::lock_guard lock(mutex_);
    // A second registration for the same method and path replaces the earlier handler.
    routes_[{"GET", path}] = std::move(handler);
}

void HttpsServer::Post(const std::string& path, Handler handler)
{
    std::lock_guard lock(mutex_);
    routes_[{"POST", path}] = std::move(handler);
}

std::string HttpsServer::url() const
{
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpsServer::ReceivedRequest> HttpsServer::requests() const
{
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so the caller gets one consistent snapshot.
    return received_;
}

int HttpsServer::requestCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(received_.size());
}

void HttpsServer::Dispatch(const httplib::Request& request, httplib::Response& response)
{
    // httplib would cut the body of any answer to a Range request, a 200 included; the handler
    // decides instead. The request object is httplib's own, non-const one.
    const_cast<httplib::Request&>(request).ranges.clear();
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Every request is recorded before lookup, so unmatched ones that get 404 count too.
        received_.push_back({request.method,
                             request.target,
                             request.path,
                             request.params,
                             request.headers,
                             request.body});
        // The lookup compares the decoded path exactly, without the query string and without any
        // pattern matching.
        auto route = routes_.find({request.method, request.path});
        if (route != routes_.end()) handler = route->second;
    }
    if (!handler) {
        response.status = 404;
        return;
    }
    // The handler was copied out under the lock and runs without it. Handlers can then run
    // alongside others, and can call requests() without deadlocking.
    handler(request, response);
}

// Only "bytes=N..." is read, and only its leading number: "bytes=100-" gives 100. "bytes=-500"
// gives no start, because an unsigned parse rejects the sign, so the whole content is served.
std::optional<size_t> RangeStart(const httplib::Request& request)
{
    if (!request.has_header("Range")) return std::nullopt;
    const std::string value = request.get_header_value("Range");
    const std::string prefix = "bytes=";
    if (value.rfind(prefix, 0) != 0) return std::nullopt;
    size_t start = 0;
    const char* first = value.data() + prefix.size();
    const char* last = value.data() + value.size();
    if (std::from_chars(first, last, start).ec != std::errc()) return std::nullopt;
    return start;
}

void ServeContent(const httplib::Request& request, httplib::Response& response,
                  const std::string& content)
{
    const std::optional<size_t> start = RangeStart(request);
    if (!start) {
        response.status = 200;
        response.set_content(content, "application/octet-stream");
        return;
    }
    const std::string total = std::to_string(content.size());
    if (*start >= content.size()) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + total);
        return;
    }
    // For 10 bytes and "bytes=4-", the answer is 206 with "bytes 4-9/10" and the last 6 bytes.
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(*start) + "-" +
                                             std::to_string(content.size() - 1) + "/" + total);
    response.set_content(content.substr(*start), "application/octet-stream");
}

void ServeBrokenContent(httplib::Response& response, const std::string& content, size_t bytes)
{
    // The content is shared into the provider, which httplib may call after this function returns.
    auto shared = std::make_shared<const std::string>(content);
    response.set_content_provider(
        content.size(), "application/octet-stream",
        [shared, bytes](size_t offset, size_t length, httplib::DataSink& sink) {
            // Returning false makes httplib drop the connection.
            if (offset >= bytes) return false;
            // The full size is announced but only the first `bytes` are sent. With 100 bytes and
            // `bytes` of 30, a chunk is cut at 30 and the next call drops the connection.
            return sink.write(shared->data() + offset, std::min(length, bytes - offset));
        });
}
