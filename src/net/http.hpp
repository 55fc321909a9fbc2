#pragma once
// HTTPS requests to the outside services (the card-payment service, the bank API), over
// libcurl.
//
// Every client checks the server's certificate and host name against the system's trusted
// roots, speaks https only, follows no redirect (a 3xx answer is returned like any other) and
// never turns on libcurl's verbose output, which would print the Authorization header.
//
// A failure is described only by one of the six short texts below, never by libcurl's own
// message: that names the host and at times the whole address, and the bank's addresses carry
// its token.
//
// In builds with test seams, a client made with a `test_base_variable` takes its base address
// from that environment variable when it is set and not empty (https, host, port and any path
// prefix, no trailing "/"), and POS_TEST_CA_FILE, when set and not empty, names the PEM file
// of the roots to trust instead of the system's. Both are read when the client is made.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pos::net {

// The short descriptions of a failure (what error texts may append to their prefix).
inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kSendError = "error sending request";
inline constexpr std::string_view kRedirectError = "error following redirect";
inline constexpr std::string_view kBodyError = "request or response body error";
inline constexpr std::string_view kDecodeError = "error decoding response body";
inline constexpr std::string_view kUpgradeError = "error upgrading connection";

// A request that could not be made or got no answer; what() is one of the texts above.
class Failure : public std::runtime_error {
public:
    explicit Failure(std::string_view description, bool nothing_sent = false)
        : std::runtime_error(std::string(description)), nothing_sent_(nothing_sent) {}
    std::string_view description() const noexcept { return what(); }
    // No byte of the request reached the server: the name did not resolve, the connection was
    // refused or never came up, or the TLS handshake failed or never finished (a time-out
    // included). The server cannot have acted on it. A builder error is one too.
    bool nothing_sent() const noexcept { return nothing_sent_ || description() == kBuilderError; }

private:
    bool nothing_sent_ = false;
};

enum class Method { Get, Post, Delete };

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    Method method = Method::Get;
    // Appended to the base address as it stands: it begins with "/" and is already encoded
    // (see path_segment).
    std::string path;
    std::vector<Header> headers;
    // Sent only when present.
    std::optional<std::string> body;
};

struct Response {
    int status = 0;
    std::string body;
    // Set (to kBodyError) when the answer's head came but its body could not be read whole;
    // `body` then holds what had come.
    std::optional<std::string_view> body_failure;
    // The answer's Date header (the server's clock, RFC 9110 form), as sent; none without one.
    std::optional<std::string> date;
};

struct ClientOptions {
    // The service's fixed address: "https://host[/prefix]", no trailing "/".
    std::string base_address;
    // The environment variable that replaces it in builds with test seams ("" for none).
    std::string_view test_base_variable;
    // The bound on each whole request, from connecting to the last byte of the body.
    std::chrono::milliseconds total_timeout{0};
    // The bound on the connection's coming up (TCP and TLS handshakes); 0 leaves only the
    // total bound. In builds with test seams POS_TEST_CONNECT_TIMEOUT_MS may shorten it.
    std::chrono::milliseconds connect_timeout{0};
};

// One client keeps its connections between requests. It serves one thread at a time.
class Client {
public:
    // Throws Failure(kBuilderError) when no client can be made.
    explicit Client(ClientOptions options);
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends the request and reads the whole answer. Throws Failure: kBuilderError when the
    // request cannot be formed (a header value that no HTTP message may carry, an address the
    // client refuses), nothing sent; kSendError when it cannot be sent or no answer head
    // comes (name resolution, connection, certificate, protocol, the time bound).
    Response send(const Request& request);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "Unauthorized" for 401 and the other standard reason phrases of HTTP; "<unknown status
// code>" for a number without one.
std::string_view reason_phrase(int status);
// The number, one blank and the reason phrase: "422 Unprocessable Entity" (for logs).
std::string status_text(int status);
// "HTTP 422": a status as a Czech text names it, without the English reason phrase.
std::string status_code_text(int status);

// Whether `value` may stand in a header: no byte below 32 but tab, and no 127.
bool valid_header_value(std::string_view value);

// `text` as one path segment: every byte but the ASCII letters and digits and the bytes of
// `keep` as "%XX" (upper-case hex), so "/", "?", "#", "%" and ".." cannot change the request.
std::string path_segment(std::string_view text, std::string_view keep = {});

// `text` with every occurrence of `secret` replaced by one "•" per byte of it; an empty
// secret hides nothing. For texts built from a service's answer, which may echo the request.
std::string conceal(std::string text, std::string_view secret);

}  // namespace pos::net
