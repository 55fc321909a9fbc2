#include "https_stand_in.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "base/json.hpp"
#include "temp_db.hpp"

namespace pos::test_support {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("stand-in: failed: " + command);
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A CA and a server certificate for 127.0.0.1 signed by it, made with the openssl program.
void make_certificates(const std::filesystem::path& dir) {
    auto ca_key = dir / "ca.key", ca_pem = dir / "ca.pem", key = dir / "server.key", csr = dir / "server.csr",
         pem = dir / "server.pem", ext = dir / "server.ext";
    const std::string quiet = " >/dev/null 2>&1";
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
        "'/CN=Talmeno test CA' -keyout " +
        quoted(ca_key) + " -out " + quoted(ca_pem) + quiet);
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' -keyout " +
        quoted(key) + " -out " + quoted(csr) + quiet);
    {
        std::FILE* f = std::fopen(ext.c_str(), "w");
        if (!f) throw std::runtime_error("stand-in: cannot write " + ext.string());
        std::fputs(
            "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
            "extendedKeyUsage=serverAuth\n",
            f);
        std::fclose(f);
    }
    run("openssl x509 -req -in " + quoted(csr) + " -CA " + quoted(ca_pem) + " -CAkey " + quoted(ca_key) +
        " -CAcreateserial -days 2 -extfile " + quoted(ext) + " -out " + quoted(pem) + quiet);
}

struct Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    ~Connection() {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        if (fd >= 0) ::close(fd);
    }
    bool write_all(std::string_view data) {
        while (!data.empty()) {
            int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
};

std::string reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 422: return "Unprocessable Entity";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

struct HttpsStandIn::Impl {
    TempDir dir;
    std::filesystem::path ca;
    SSL_CTX* ctx = nullptr;
    int listener = -1;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> workers;
    std::deque<ScriptedAnswer> queue;
    std::function<ScriptedAnswer(const RecordedRequest&)> handler;
    std::vector<RecordedRequest> received;

    void accept_loop() {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Reads until `pred` holds for the data so far; false when the peer went away first.
    bool read_until(Connection& c, std::string& data, const std::function<bool()>& pred) {
        char buf[4096];
        while (!pred()) {
            int n = SSL_read(c.ssl, buf, sizeof buf);
            if (n <= 0) return false;
            data.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    void serve(int fd) {
        Connection c;
        c.fd = fd;
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        c.ssl = SSL_new(ctx);
        SSL_set_fd(c.ssl, fd);
        if (SSL_accept(c.ssl) != 1) return;  // e.g. a client that does not trust this CA

        std::string data;
        if (!read_until(c, data, [&] { return data.find("\r\n\r\n") != std::string::npos; })) return;
        auto head_end = data.find("\r\n\r\n");
        std::string_view head(data.data(), head_end);
        RecordedRequest request;
        auto line_end = head.find("\r\n");
        std::string_view request_line = head.substr(0, line_end);
        auto sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 <= sp1) return;
        request.method = std::string(request_line.substr(0, sp1));
        request.path = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
        std::size_t content_length = 0;
        for (std::size_t at = line_end; at != std::string_view::npos && at < head.size();) {
            std::size_t start = at + 2;
            std::size_t end = head.find("\r\n", start);
            std::string_view line =
                head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string name(line.substr(0, colon));
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
                if (same_name(name, "Content-Length")) content_length = std::stoul(std::string(value));
                request.headers.emplace_back(std::move(name), std::string(value));
            }
            at = end;
        }
        std::size_t body_start = head_end + 4;
        if (!read_until(c, data, [&] { return data.size() >= body_start + content_length; })) return;
        request.body = data.substr(body_start, content_length);

        ScriptedAnswer answer;
        std::function<ScriptedAnswer(const RecordedRequest&)> h;
        {
            std::lock_guard lock(mutex);
            received.push_back(request);
            if (handler) {
                h = handler;
            } else if (!queue.empty()) {
                answer = std::move(queue.front());
                queue.pop_front();
            } else {
                answer.status = 500;
                answer.body = R"({"error":"no scripted answer"})";
            }
        }
        // Outside the lock: a handler may look at the requests.
        if (h) answer = h(request);
        if (answer.before_answer) answer.before_answer();
        if (answer.delay.count() > 0) {
            auto until = std::chrono::steady_clock::now() + answer.delay;
            while (!stopping && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (answer.drop) return;
        std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
        for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
        std::size_t length = answer.body.size() + (answer.cut_body ? 100 : 0);
        if (answer.status != 204 && answer.status != 304) out += "Content-Length: " + std::to_string(length) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += answer.body;
        c.write_all(out);
    }
};

HttpsStandIn::HttpsStandIn() : impl_(std::make_unique<Impl>()) {
    // Either side may write to a connection the other has closed; the program ignores the
    // signal in the same way.
    std::signal(SIGPIPE, SIG_IGN);
    make_certificates(impl_->dir.path());
    impl_->ca = impl_->dir.path() / "ca.pem";
    impl_->ctx = SSL_CTX_new(TLS_server_method());
    if (!impl_->ctx ||
        SSL_CTX_use_certificate_chain_file(impl_->ctx, (impl_->dir.path() / "server.pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->ctx, (impl_->dir.path() / "server.key").c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("stand-in: TLS context");

    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(impl_->listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl_->listener, 16) != 0)
        throw std::runtime_error("stand-in: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->port = ntohs(addr.sin_port);
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

HttpsStandIn::~HttpsStandIn() {
    impl_->stopping = true;
    impl_->acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        workers.swap(impl_->workers);
    }
    for (auto& w : workers) w.join();
    ::close(impl_->listener);
    SSL_CTX_free(impl_->ctx);
}

std::uint16_t HttpsStandIn::port() const { return impl_->port; }

std::string HttpsStandIn::base_address(std::string_view prefix) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(prefix);
}

const std::filesystem::path& HttpsStandIn::ca_file() const { return impl_->ca; }

void HttpsStandIn::answer(ScriptedAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(std::move(answer));
}

void HttpsStandIn::set_handler(std::function<ScriptedAnswer(const RecordedRequest&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

std::vector<RecordedRequest> HttpsStandIn::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

void HttpsStandIn::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

std::function<ScriptedAnswer(const RecordedRequest&)> card_refund_answers() {
    auto made = std::make_shared<std::atomic<int>>(0);
    return [made](const RecordedRequest& r) {
        static const std::regex refunds(R"(^(?:/[^/]+)*/payments/([^/]+)/refunds(/[^/]+)?$)");
        std::smatch m;
        if (!std::regex_match(r.path, m, refunds)) return ScriptedAnswer{.status = 404, .body = R"({"status":404})"};
        if (r.method == "DELETE" && m[2].matched) return ScriptedAnswer{.status = 204, .headers = {}};
        if (r.method != "POST" || m[2].matched) return ScriptedAnswer{.status = 404, .body = R"({"status":404})"};
        const std::string id = "re_" + std::to_string(++*made);
        return ScriptedAnswer{.status = 201,
                              .body = R"({"resource":"refund","id":")" + id + R"(","status":"pending","paymentId":")" +
                                      m[1].str() + R"("})"};
    };
}

struct CardServiceAnswers::State {
    struct Made {
        std::string id;
        std::string status;
        nlohmann::json metadata;
        nlohmann::json amount;
        std::string payment_id;  // a refund's payment
        std::string created_at;
        bool processing = false;  // still being made: hidden, a repeat of its key is answered 409
        bool unlisted = false;    // made, but not in the list yet
    };
    std::int64_t apart = 0;  // the service's clock less the station's, in seconds
    bool processing_on = false;
    bool late_list_on = false;
    std::string now() const { return stamp(std::time(nullptr) + apart); }
    // The Date header's form of the service's clock now.
    std::string http_date() const {
        static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const std::time_t t = std::time(nullptr) + apart;
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[64];
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                      months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
        return text;
    }
    static std::string stamp(std::time_t t) {
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[40];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
        return text;
    }
    std::optional<int> outage;
    std::set<std::string> refused_keys;
    std::set<std::string> other_keys;
    int others = 0;
    std::mutex mutex;
    std::vector<Made> payments;  // oldest first
    std::vector<Made> refunds;
    std::deque<int> faults;
    std::map<std::string, std::string> by_key;         // Idempotency-Key → the id made under it
    std::map<std::string, std::string> refused_under;  // Idempotency-Key → the refusal kept under it
    std::set<std::string> terminals{"term_7Mh2Lq"};

    Made* find(std::vector<Made>& list, const std::string& id) {
        for (auto& m : list)
            if (m.id == id) return &m;
        return nullptr;
    }
    static nlohmann::json shown(const Made& m, bool refund) {
        nlohmann::json out = {{"resource", refund ? "refund" : "payment"},
                              {"id", m.id},
                              {"status", m.status},
                              {"amount", m.amount},
                              {"createdAt", m.created_at},
                              {"metadata", m.metadata}};
        if (refund) out["paymentId"] = m.payment_id;
        return out;
    }
};

CardServiceAnswers::CardServiceAnswers() : state_(std::make_shared<State>()) {}

void CardServiceAnswers::drop_answers(int n) { faults(std::vector<int>(static_cast<std::size_t>(n), 0)); }

void CardServiceAnswers::faults(const std::vector<int>& answers) {
    std::lock_guard lock(state_->mutex);
    state_->faults.assign(answers.begin(), answers.end());
}

int CardServiceAnswers::made() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->payments.size() + state_->refunds.size());
}

std::optional<std::string> CardServiceAnswers::status_of(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    if (auto* m = state_->find(state_->payments, id)) return m->status;
    if (auto* m = state_->find(state_->refunds, id)) return m->status;
    return std::nullopt;
}

void CardServiceAnswers::made_at(const std::string& id, const std::string& created_at) {
    std::lock_guard lock(state_->mutex);
    if (auto* m = state_->find(state_->payments, id)) m->created_at = created_at;
    if (auto* m = state_->find(state_->refunds, id)) m->created_at = created_at;
}

void CardServiceAnswers::others(int n) {
    std::lock_guard lock(state_->mutex);
    for (int i = 0; i < n; ++i) {
        State::Made made;
        made.created_at = state_->now();
        made.id = "tr_other" + std::to_string(++state_->others);
        made.status = "paid";
        made.metadata = {{"order", made.id}};
        made.amount = {{"currency", "CZK"}, {"value", "10.00"}};
        state_->payments.push_back(made);
    }
}

void CardServiceAnswers::history(int n, const std::string& created_at) {
    std::lock_guard lock(state_->mutex);
    std::vector<State::Made> older;
    for (int i = 0; i < n; ++i) {
        State::Made made;
        made.created_at = created_at;
        made.id = "tr_old" + std::to_string(i + 1);
        made.status = "paid";
        made.metadata = {{"order", made.id}};
        made.amount = {{"currency", "CZK"}, {"value", "10.00"}};
        older.push_back(std::move(made));
    }
    state_->payments.insert(state_->payments.begin(), std::make_move_iterator(older.begin()),
                            std::make_move_iterator(older.end()));
}

void CardServiceAnswers::outage(std::optional<int> status) {
    std::lock_guard lock(state_->mutex);
    state_->outage = status;
}

void CardServiceAnswers::refuse_key(const std::string& key) {
    std::lock_guard lock(state_->mutex);
    state_->refused_keys.insert(key);
}

void CardServiceAnswers::other_account(const std::string& key) {
    std::lock_guard lock(state_->mutex);
    state_->other_keys.insert(key);
}

void CardServiceAnswers::clock_apart(std::int64_t seconds) {
    std::lock_guard lock(state_->mutex);
    state_->apart = seconds;
}

void CardServiceAnswers::processing(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->processing_on = on;
    if (!on)
        for (auto& m : state_->payments) m.processing = false;
    if (!on)
        for (auto& m : state_->refunds) m.processing = false;
}

void CardServiceAnswers::late_list(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->late_list_on = on;
    if (!on)
        for (auto& m : state_->payments) m.unlisted = false;
    if (!on)
        for (auto& m : state_->refunds) m.unlisted = false;
}

std::string CardServiceAnswers::foreign(const std::string& payment_id, const std::string& value) {
    std::lock_guard lock(state_->mutex);
    State::Made made;
    made.created_at = state_->now();
    made.id = "tr_foreign" + std::to_string(state_->payments.size() + 1);
    made.status = "open";
    made.metadata = {{"payment_id", payment_id}};
    made.amount = {{"currency", "CZK"}, {"value", value}};
    state_->payments.push_back(made);
    return made.id;
}

void CardServiceAnswers::set_status(const std::string& id, const std::string& status) {
    std::lock_guard lock(state_->mutex);
    if (auto* m = state_->find(state_->payments, id)) m->status = status;
    if (auto* m = state_->find(state_->refunds, id)) m->status = status;
}

std::function<ScriptedAnswer(const RecordedRequest&)> CardServiceAnswers::handler() const {
    return [state = state_](const RecordedRequest& r) {
        static const std::regex payments(R"(^(?:/[^/]+)*/payments(\?.*)?$)");
        static const std::regex payment_one(R"(^(?:/[^/]+)*/payments/([^/?]+)$)");
        static const std::regex refunds(R"(^(?:/[^/]+)*/payments/([^/]+)/refunds(/[^/?]+)?(\?.*)?$)");
        const ScriptedAnswer not_found{.status = 404, .body = R"({"status":404,"title":"Not Found"})"};
        const std::pair<std::string, std::string> date{"Date", state->http_date()};
        auto json_answer = [&](int status, const nlohmann::json& body) {
            return ScriptedAnswer{
                .status = status, .body = body.dump(), .headers = {{"Content-Type", "application/json"}, date}};
        };
        std::smatch m;
        std::lock_guard lock(state->mutex);
        if (state->outage) {
            if (*state->outage == 0) return ScriptedAnswer{.drop = true};
            return json_answer(*state->outage, {{"status", *state->outage}, {"title", "Service Unavailable"}});
        }
        const std::string bearer = r.header("Authorization").value_or("");
        const std::string bearer_key = bearer.starts_with("Bearer ") ? bearer.substr(7) : std::string();
        if (state->refused_keys.count(bearer_key) > 0)
            return json_answer(401, {{"status", 401},
                                     {"title", "Unauthorized Request"},
                                     {"detail", "Missing authentication, or failed to authenticate"}});
        static const std::regex methods(R"(^(?:/[^/]+)*/methods(\?.*)?$)");
        if (r.method == "GET" && std::regex_match(r.path, methods))
            return json_answer(
                200,
                {{"count", 1},
                 {"_embedded",
                  {{"methods", nlohmann::json::array({{{"id", "pointofsale"}, {"description", "Point of sale"}}})}}}});
        static const std::regex terminal(R"(^(?:/[^/]+)*/terminals/([^/?]+)$)");
        if (r.method == "GET" && std::regex_match(r.path, m, terminal)) {
            if (state->other_keys.count(bearer_key) > 0 || state->terminals.count(m[1].str()) == 0) return not_found;
            return json_answer(200, {{"resource", "terminal"},
                                     {"id", m[1].str()},
                                     {"status", "active"},
                                     {"description", "Terminál u pokladny"}});
        }
        if (state->other_keys.count(bearer_key) > 0) {
            if (r.method == "GET" && std::regex_match(r.path, payments))
                return json_answer(200, {{"count", 0},
                                         {"_embedded", {{"payments", nlohmann::json::array()}}},
                                         {"_links", {{"next", nullptr}}}});
            return not_found;
        }
        if (std::regex_match(r.path, m, refunds)) {
            const std::string payment = m[1].str();
            if (r.method == "GET" && !m[2].matched) {
                nlohmann::json list = nlohmann::json::array();
                for (auto it = state->refunds.rbegin(); it != state->refunds.rend(); ++it)
                    if (it->payment_id == payment && !it->processing && !it->unlisted)
                        list.push_back(State::shown(*it, true));
                return json_answer(200, {{"count", list.size()}, {"_embedded", {{"refunds", list}}}});
            }
            if (r.method == "DELETE" && m[2].matched) {
                auto* refund = state->find(state->refunds, m[2].str().substr(1));
                if (!refund) return not_found;
                if (refund->status != "pending" && refund->status != "queued")
                    return json_answer(422, {{"status", 422}, {"detail", "The refund cannot be canceled"}});
                refund->status = "canceled";
                return ScriptedAnswer{.status = 204, .headers = {}};
            }
            if (r.method != "POST" || m[2].matched) return not_found;
        } else if (std::regex_match(r.path, m, payment_one)) {
            auto* payment = state->find(state->payments, m[1].str());
            if (!payment || payment->processing) return not_found;
            if (r.method == "GET") return json_answer(200, State::shown(*payment, false));
            if (r.method != "DELETE") return not_found;
            if (payment->status != "open")
                return json_answer(422, {{"status", 422}, {"detail", "The payment cannot be canceled"}});
            payment->status = "canceled";
            return json_answer(200, State::shown(*payment, false));
        } else if (std::regex_match(r.path, m, payments)) {
            if (r.method == "GET") {
                // Newest first, as the service lists them, a page from `from` on.
                const std::string query = m[1].matched ? m[1].str() : std::string();
                auto param = [&](const std::string& name) -> std::optional<std::string> {
                    std::smatch p;
                    if (!std::regex_search(query, p, std::regex("[?&]" + name + "=([^&]*)"))) return std::nullopt;
                    return p[1].str();
                };
                const std::size_t limit = std::min<std::size_t>(250, param("limit") ? std::stoul(*param("limit")) : 50);
                const std::optional<std::string> from = param("from");
                nlohmann::json list = nlohmann::json::array();
                nlohmann::json next = nullptr;
                bool started = !from;
                for (auto it = state->payments.rbegin(); it != state->payments.rend(); ++it) {
                    started = started || it->id == *from;
                    if (!started || it->processing || it->unlisted) continue;
                    if (list.size() == limit) {
                        next = {{"href", "https://api.mollie.com/v2/payments?from=" + it->id +
                                             "&limit=" + std::to_string(limit)},
                                {"type", "application/hal+json"}};
                        break;
                    }
                    list.push_back(State::shown(*it, false));
                }
                return json_answer(
                    200, {{"count", list.size()}, {"_embedded", {{"payments", list}}}, {"_links", {{"next", next}}}});
            }
            if (r.method != "POST") return not_found;
        } else {
            return not_found;
        }
        // A creation: of a payment, or of a refund of m[1].
        const bool payment = std::regex_match(r.path, payments);
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (payment && (!body.is_object() || !body.contains("redirectUrl") || !body["redirectUrl"].is_string()))
            return ScriptedAnswer{.status = 422,
                                  .body = R"({"status":422,"title":"Unprocessable Entity",)"
                                          R"("detail":"The redirect URL is missing","field":"redirectUrl"})"};
        const std::optional<std::string> key = r.header("Idempotency-Key");
        const int fault = state->faults.empty() ? -1 : state->faults.front();
        if (!state->faults.empty()) state->faults.pop_front();
        // A refusal is kept under its key as any answer is: a repeat gets it again.
        if (key && state->refused_under.count(*key) > 0)
            return ScriptedAnswer{.status = 422, .body = state->refused_under[*key], .headers = {date}};
        if (fault == 422 && key) {
            state->refused_under[*key] =
                R"({"status":422,"title":"Unprocessable Entity","detail":"The terminal is not available"})";
            return ScriptedAnswer{.drop = true};
        }
        // A key is kept for an hour of the service's clock; after that it makes anew.
        if (key && state->by_key.count(*key) > 0) {
            const std::string& id = state->by_key[*key];
            const State::Made* first = payment ? state->find(state->payments, id) : state->find(state->refunds, id);
            std::tm t{};
            if (first && strptime(first->created_at.c_str(), "%Y-%m-%dT%H:%M:%S", &t) &&
                timegm(&t) + 3600 <= std::time(nullptr) + state->apart)
                state->by_key.erase(*key);
        }
        const bool seen = key && state->by_key.count(*key) > 0;
        const auto made_under = [&]() -> State::Made* {
            if (!seen) return nullptr;
            const std::string& id = state->by_key[*key];
            return payment ? state->find(state->payments, id) : state->find(state->refunds, id);
        };
        if ((fault == 409 && seen) || (made_under() && made_under()->processing))
            return json_answer(409, {{"status", 409},
                                     {"title", "Conflict"},
                                     {"detail", "A request with this Idempotency-Key is currently being processed"}});
        // The service's documented answer when the card supplier is down: nothing made or kept.
        if (fault == kSupplierDown)
            return json_answer(503, {{"status", 503},
                                     {"title", "Service Unavailable"},
                                     {"detail", "The payment method supplier is currently unavailable"}});
        if (fault >= 500) return json_answer(fault, {{"status", fault}, {"title", "Service Unavailable"}});
        std::string id;
        if (seen) {
            id = state->by_key[*key];
        } else {
            State::Made made;
            made.created_at = state->now();
            made.processing = state->processing_on;
            made.unlisted = state->late_list_on;
            made.metadata = body.is_object() && body.contains("metadata") ? body["metadata"] : nlohmann::json();
            made.amount = body.is_object() && body.contains("amount") ? body["amount"] : nlohmann::json();
            if (payment) {
                made.id = "tr_" + std::to_string(state->payments.size() + 1);
                made.status = "open";
                state->payments.push_back(made);
            } else {
                made.id = "re_" + std::to_string(state->refunds.size() + 1);
                made.status = "pending";
                made.payment_id = m[1].str();
                state->refunds.push_back(made);
            }
            id = made.id;
            if (key) state->by_key[*key] = id;
        }
        if (fault == 0 || fault == 409) return ScriptedAnswer{.drop = true};
        const State::Made* made = payment ? state->find(state->payments, id) : state->find(state->refunds, id);
        // Still being made: the first request's answer does not come before the work is done.
        if (made->processing) return ScriptedAnswer{.drop = true};
        return json_answer(201, State::shown(*made, !payment));
    };
}

namespace {

// A loopback port held by a socket for the life of the process: bound only (`backlog` below 0:
// no other test can take the port, and a connection to it is refused), or listening with
// `fill` connections left in its queue, never accepted.
std::uint16_t quiet_listener(int backlog, int fill) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("stand-in: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog >= 0 && ::listen(fd, backlog) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("stand-in: no listener");
    }
    static std::vector<int> held;
    static std::mutex held_mutex;
    std::lock_guard lock(held_mutex);
    held.push_back(fd);
    for (int i = 0; i < fill; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("stand-in: cannot fill the queue");
        held.push_back(client);
    }
    return ntohs(address.sin_port);
}

}  // namespace

std::string refused_address(std::string_view prefix) {
    return "https://127.0.0.1:" + std::to_string(quiet_listener(-1, 0)) + std::string(prefix);
}

std::string silent_address(std::string_view prefix) {
    return "https://127.0.0.1:" + std::to_string(quiet_listener(16, 0)) + std::string(prefix);
}

std::string dead_route_address(std::string_view prefix) {
    // A queue of one, taken by a connection of our own: the kernel drops every further SYN.
    return "https://127.0.0.1:" + std::to_string(quiet_listener(0, 1)) + std::string(prefix);
}

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
    }
}

}  // namespace pos::test_support
