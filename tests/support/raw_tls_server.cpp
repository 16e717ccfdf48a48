#include "support/raw_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

// Setup failures surface as exceptions from the constructor.
void Require(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("raw test server: ") + what);
}

bool WriteAll(SSL* ssl, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Each call writes at most 1 MiB, so the length fits in an int. An error or a zero return
        // gives false.
        const int written = SSL_write(ssl, bytes.data() + sent, static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 20)));
        if (written <= 0) return false;
        sent += static_cast<size_t>(written);
    }
    return true;
}

// The request's head, up to its blank line; empty when the client closed or went silent.
std::string ReadHead(SSL* ssl)
{
    std::string head;
    char c = 0;
    // Reads one byte at a time, so nothing past the blank line is consumed and the body stays for
    // ReadExactly. At 65536 bytes the head is returned even without a blank line.
    while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos) {
        if (SSL_read(ssl, &c, 1) != 1) return {};
        head += c;
    }
    return head;
}

// The Content-Length of a request's head; 0 without one.
size_t BodyLength(const std::string& head)
{
    // Head characters are lowered and compared with this lower-case pattern. The leading CRLF
    // limits matches to the start of a header line. A value strtoul cannot parse gives 0.
    constexpr std::string_view kName = "\r\ncontent-length:";
    const auto at = std::search(head.begin(), head.end(), kName.begin(), kName.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return at == head.end() ? 0 : std::strtoul(&*at + kName.size(), nullptr, 10);
}

} // namespace

// Uses a trusted identity, so clients that take its CA bundle accept the certificate. The zero
// port makes bind pick an ephemeral port, and getsockname reads it back. The thread starts last,
// after the socket and context are ready.
RawTlsServer::RawTlsServer(Handler handler) : identity_(MakeTestTlsIdentity(true)), handler_(std::move(handler))
{
    context_ = SSL_CTX_new(TLS_server_method());
    Require(context_ != nullptr, "SSL_CTX_new failed");
    Require(SSL_CTX_use_certificate(context_, identity_.certificate.get()) == 1 &&
                SSL_CTX_use_PrivateKey(context_, identity_.key.get()) == 1,
            "cannot use the certificate");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Require(listener_ >= 0, "socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    Require(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                ::listen(listener_, 16) == 0 &&
                ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

namespace {

int SelectHttp2(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                unsigned int inLength, void*)
{
    // The ALPN wire format: a length byte, then the protocol name.
    static const unsigned char kHttp2[] = {2, 'h', '2'};
    unsigned char* selected = nullptr;
    // A client that does not offer HTTP/2 goes on without ALPN, in HTTP/1.1.
    if (SSL_select_next_proto(&selected, outLength, kHttp2, sizeof(kHttp2), in, inLength) != OPENSSL_NPN_NEGOTIATED) {
        // NOACK selects no protocol and lets the handshake go on.
        return SSL_TLSEXT_ERR_NOACK;
    }
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

// Resizes first, then loops until `size` bytes have arrived. It returns false on close, error or
// the socket timeout, and true at once when `size` is 0.
bool ReadExactly(SSL* ssl, std::string& bytes, size_t size)
{
    bytes.resize(size);
    size_t got = 0;
    while (got < size) {
        const int read = SSL_read(ssl, bytes.data() + got, static_cast<int>(size - got));
        if (read <= 0) return false;
        got += static_cast<size_t>(read);
    }
    return true;
}

// A 9-byte header comes first: the 24-bit payload length, the type, the flags and the stream ID,
// all big-endian.
std::string Frame(uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload)
{
    std::string frame;
    const size_t length = payload.size();
    frame += static_cast<char>(length >> 16);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length);
    frame += static_cast<char>(type);
    frame += static_cast<char>(flags);
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>(stream >> shift);
    return frame + payload;
}

constexpr uint8_t kData = 0, kHeaders = 1, kSettings = 4, kGoAway = 7;
constexpr uint8_t kEndStream = 1, kAck = 1, kEndHeaders = 4;

} // namespace

// Clients that do not negotiate h2 get their connection cut without a reply.
RawTlsServer::RawTlsServer(Http2Answer answer)
    : RawTlsServer([](const std::string&) { return Answer{"", End::Cut}; }, std::move(answer))
{
}

// Delegating first creates `context_` before the ALPN callback is installed on it.
RawTlsServer::RawTlsServer(Handler handler, Http2Answer answer) : RawTlsServer(std::move(handler))
{
    http2_ = std::move(answer);
    SSL_CTX_set_alpn_select_cb(context_, SelectHttp2, nullptr);
}

// Frames enough of HTTP/2 for one answer per request: the header block is written by hand in
// HPACK (indexed ":status: 200"; "content-encoding" by its index with a literal value).
void RawTlsServer::ServeHttp2(SSL* ssl)
{
    std::string bytes;
    // Anything other than the exact 24-byte client preface ends the connection.
    if (!ReadExactly(ssl, bytes, 24) || bytes != std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24)) return;
    // An empty SETTINGS frame is the server's preface.
    if (!WriteAll(ssl, Frame(kSettings, 0, 0, ""))) return;
    std::string header;
    while (!stopping_ && ReadExactly(ssl, header, 9)) {
        const size_t length = (static_cast<uint8_t>(header[0]) << 16) | (static_cast<uint8_t>(header[1]) << 8) |
                              static_cast<uint8_t>(header[2]);
        const uint8_t type = static_cast<uint8_t>(header[3]);
        const uint8_t flags = static_cast<uint8_t>(header[4]);
        // The reserved top bit of the stream ID is masked off.
        const uint32_t stream = ((static_cast<uint8_t>(header[5]) & 0x7f) << 24) |
                                (static_cast<uint8_t>(header[6]) << 16) | (static_cast<uint8_t>(header[7]) << 8) |
                                static_cast<uint8_t>(header[8]);
        // The payload is read, and otherwise discarded, before acting on the frame. GOAWAY ends
        // serving.
        if (!ReadExactly(ssl, bytes, length) || type == kGoAway) return;
        // Only the client's own SETTINGS are acknowledged. ACKs and other frame types are ignored.
        if (type == kSettings && !(flags & kAck)) {
            if (!WriteAll(ssl, Frame(kSettings, kAck, 0, ""))) return;
        } else if (type == kHeaders) {
            {
                std::lock_guard lock(mutex_);
                // HTTP/2 requests are recorded as a stream line rather than a head.
                heads_.push_back("HTTP/2 request on stream " + std::to_string(stream));
            }
            std::string block = "\x88"; // :status: 200
            if (http2_->gzip) block += std::string("\x0f\x0b\x04gzip", 4 + 3);
            // The answer is complete, and DATA with END_STREAM closes the stream.
            if (!WriteAll(ssl, Frame(kHeaders, kEndHeaders, stream, block)) ||
                !WriteAll(ssl, Frame(kData, kEndStream, stream, http2_->body))) {
                return;
            }
        }
    }
}

RawTlsServer::~RawTlsServer()
{
    // The join waits for the connection being served and one poll cycle. The listener is closed
    // only after the thread no longer uses it.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
    std::error_code ignored;
    // Errors are ignored so that destruction never throws.
    std::filesystem::remove_all(identity_.folder, ignored);
}

std::string RawTlsServer::url() const
{
    return "https://" + host();
}

std::string RawTlsServer::host() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> RawTlsServer::heads() const
{
    std::lock_guard lock(mutex_);
    return heads_;
}

void RawTlsServer::Run()
{
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 20 ms timeout lets the loop recheck `stopping_`. A timeout or a poll error just
        // loops again.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // A client that goes silent cannot hold the server up for long.
        const timeval limit{10, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        // Runs on the accept thread, so one slow connection delays every later client.
        Serve(connection);
    }
}

void RawTlsServer::Serve(int connection)
{
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, connection);
    bool closeNotify = false;
    const unsigned char* protocol = nullptr;
    unsigned int protocolLength = 0;
    const bool accepted = SSL_accept(ssl) == 1;
    // The ALPN result is read only after a successful handshake. Otherwise `protocolLength` stays
    // 0 and HTTP/1.1 or nothing is served.
    if (accepted) SSL_get0_alpn_selected(ssl, &protocol, &protocolLength);
    if (accepted && protocolLength == 2 && std::memcmp(protocol, "h2", 2) == 0) {
        ServeHttp2(ssl);
        // An HTTP/2 connection always ends with close_notify.
        closeNotify = true;
    } else if (accepted) {
        for (;;) {
            const std::string head = ReadHead(ssl);
            std::string body;
            const size_t bodyLength = BodyLength(head);
            // Stops on a closed or silent client, on shutdown, on a body over 16 MiB, or on a
            // short body. In those cases the head is not recorded.
            if (head.empty() || stopping_ || bodyLength > (16u << 20) || !ReadExactly(ssl, body, bodyLength)) break;
            {
                std::lock_guard lock(mutex_);
                heads_.push_back(head);
            }
            const Answer answer = handler_(head);
            // KeepOpen loops for the next request on the same connection. Cut leaves `closeNotify`
            // false, so the client sees the stream end without close_notify.
            if (!WriteAll(ssl, answer.bytes) || answer.end != End::KeepOpen) {
                closeNotify = answer.end == End::CloseNotify;
                break;
            }
        }
    }
    // Quiet shutdown marks the session as closed without sending an alert, which lets SSL_free
    // send nothing.
    if (closeNotify) SSL_shutdown(ssl);
    else SSL_set_quiet_shutdown(ssl, 1);
    SSL_free(ssl); // sends nothing more
    ::close(connection);
}

std::string AnswerHead(int status, const std::vector<std::string>& headers, const std::string& version)
{
    // The reason phrase is always "X". Each header is a complete "Name: value" line.
    std::string head = version + " " + std::to_string(status) + " X\r\n";
    for (const std::string& header : headers) head += header + "\r\n";
    return head + "\r\n";
}

std::string ChunkedBody(const std::string& body)
{
    std::string framed;
    constexpr size_t kChunk = 4000;
    // Each chunk carries at most 4000 bytes, with its size in hex. For example, 9000 bytes become
    // chunks of fa0, fa0 and 3e8, then the zero chunk. An empty body gives only "0\r\n\r\n".
    for (size_t at = 0; at < body.size(); at += kChunk) {
        const std::string piece = body.substr(at, kChunk);
        char size[32];
        std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
        framed += size + piece + "\r\n";
    }
    return framed + "0\r\n\r\n";
}
