#include "net/http.hpp"

#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

namespace pos::net {

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A non-empty value of the environment variable, read only where test seams are built in.
std::optional<std::string> seam(std::string_view variable) {
#ifdef POS_TEST_SEAMS
    if (variable.empty()) return std::nullopt;
    const char* value = std::getenv(std::string(variable).c_str());
    if (value && *value) return std::string(value);
#else
    (void)variable;
#endif
    return std::nullopt;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) return false;
        list = next;
        return true;
    }
};

struct Exchange {
    std::string body;
    std::optional<std::string> date;
    bool informational = false;  // the head being read is that of a 1xx answer
    bool head_complete = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    exchange->body.append(data, size * count);
    return size * count;
}

// Notes when the head of a final answer (not a 1xx) has ended: a failure after that is one
// of reading the body, not of getting an answer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        auto blank = line.find(' ');
        exchange->informational = blank != std::string_view::npos && blank + 1 < line.size() && line[blank + 1] == '1';
    } else if (line.size() > 5 && curl_strnequal(line.data(), "Date:", 5)) {
        std::string_view value = line.substr(5);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        exchange->date = std::string(value);
    } else if (line == "\r\n" || line == "\n") {
        if (!exchange->informational) exchange->head_complete = true;
    }
    return size * count;
}

// Whether the request failed before any byte of it left: a failure to connect that also sent
// no header, or a time bound that ran out before the TLS handshake had finished (a dead route,
// a server that never answers the hello). A connection that broke after the request went out
// may have been acted on.
bool never_sent(CURL* curl, CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION: break;
        case CURLE_OPERATION_TIMEDOUT: {
            // Only https is spoken: before the handshake has finished no byte of the request
            // can have left.
            curl_off_t handshake_done = -1;
            if (curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &handshake_done) != CURLE_OK || handshake_done != 0)
                return false;
            break;
        }
        default: return false;
    }
    long header_bytes = -1;
    return curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &header_bytes) == CURLE_OK && header_bytes == 0;
}

}  // namespace

struct Client::Impl {
    CURL* curl = nullptr;
    std::string base;
    std::optional<std::string> ca_file;
    std::chrono::milliseconds timeout{0};
    std::chrono::milliseconds connect_timeout{0};
    ~Impl() {
        if (curl) curl_easy_cleanup(curl);
    }
};

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>()) {
    global_init();
    impl_->base = seam(options.test_base_variable).value_or(std::move(options.base_address));
    impl_->ca_file = seam("POS_TEST_CA_FILE");
    impl_->timeout = options.total_timeout;
    impl_->connect_timeout = options.connect_timeout;
    if (options.connect_timeout.count() > 0)
        if (auto shorter = seam("POS_TEST_CONNECT_TIMEOUT_MS"))
            impl_->connect_timeout = std::chrono::milliseconds(std::strtol(shorter->c_str(), nullptr, 10));
    impl_->curl = curl_easy_init();
    if (!impl_->curl) throw Failure(kBuilderError);
}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Response Client::send(const Request& request) {
    for (const auto& header : request.headers)
        if (!valid_header_value(header.name) || !valid_header_value(header.value) ||
            header.name.find(':') != std::string::npos)
            throw Failure(kBuilderError);

    CURL* curl = impl_->curl;
    // The connection cache survives a reset; every option is set anew for each request.
    curl_easy_reset(curl);
    Exchange exchange;
    HeaderList headers;
    bool has_content_type = false;
    for (const auto& header : request.headers) {
        if (curl_strequal(header.name.c_str(), "Content-Type")) has_content_type = true;
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        if (!headers.add(line)) throw Failure(kBuilderError);
    }
    // libcurl would add a form content type to a body, and a wait for "100 Continue".
    if (request.body && !has_content_type && !headers.add("Content-Type:")) throw Failure(kBuilderError);
    if (!headers.add("Expect:")) throw Failure(kBuilderError);

    const std::string url = impl_->base + request.path;
    bool set = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(impl_->timeout.count())) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(impl_->connect_timeout.count())) ==
                   CURLE_OK;
    if (set && impl_->ca_file) set = curl_easy_setopt(curl, CURLOPT_CAINFO, impl_->ca_file->c_str()) == CURLE_OK;
    if (set) {
        switch (request.method) {
            case Method::Get: set = curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK; break;
            case Method::Post: set = curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK; break;
            case Method::Delete: set = curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE") == CURLE_OK; break;
        }
    }
    if (set && request.body) {
        set = curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size())) ==
                  CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data()) == CURLE_OK;
    } else if (set && request.method == Method::Post) {
        set = curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "") == CURLE_OK;
    }
    if (!set) throw Failure(kBuilderError);

    CURLcode code = curl_easy_perform(curl);
    // Nothing of this request may stay behind in the handle: the body points into `request`.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);

    Response response;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        switch (code) {
            case CURLE_URL_MALFORMAT:
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_BAD_FUNCTION_ARGUMENT:
            case CURLE_SSL_CACERT_BADFILE: throw Failure(kBuilderError);
            case CURLE_TOO_MANY_REDIRECTS: throw Failure(kRedirectError);
            default: break;
        }
        if (!exchange.head_complete || status <= 0) throw Failure(kSendError, never_sent(curl, code));
        response.body_failure = kBodyError;
    }
    response.status = static_cast<int>(status);
    response.body = std::move(exchange.body);
    response.date = std::move(exchange.date);
    return response;
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

std::string status_text(int status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

std::string status_code_text(int status) { return "HTTP " + std::to_string(status); }

bool valid_header_value(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

std::string path_segment(std::string_view text, std::string_view keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     keep.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string conceal(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    std::string dots;
    for (std::size_t i = 0; i < secret.size(); ++i) dots += "•";
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + dots.size()))
        text.replace(at, secret.size(), dots);
    return text;
}

}  // namespace pos::net
