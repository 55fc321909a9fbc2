#pragma once
// A stand-in for an outside HTTPS service (the card-payment service, the bank API) on
// 127.0.0.1, for tests of the clients of src/net.
//
//   pos::test_support::HttpsStandIn service;            // a fresh CA and server certificate
//   service.answer({.status = 200, .body = R"({"_embedded":{"terminals":[]}})"});
//   ScopedEnv env{{"POS_TEST_MOLLIE_URL", service.base_address("/v2")},
//                 {"POS_TEST_CA_FILE", service.ca_file().string()}};
//   ... run the code under test ...
//   ASSERT_EQ(service.requests().size(), 1u);
//   EXPECT_EQ(service.requests()[0].path, "/v2/terminals");
//
// Each stand-in makes its own throw-away certificate authority with the openssl program when
// it starts, and a server certificate for 127.0.0.1 and localhost signed by it; a client that
// trusts another stand-in's CA fails its handshake, and nothing of its request is recorded.
//
// Answers are given in the order they were queued, one per request; a handler, when set,
// answers instead. With neither, a request gets 500 and the body {"error":"no scripted answer"}.
// Every connection carries one request and is closed after its answer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pos::test_support {

struct RecordedRequest {
    std::string method;
    std::string path;  // as sent: the target of the request line, query included
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body{};

    // The value of the first header of that name (letter case ignored), or none.
    std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedAnswer {
    int status = 200;
    std::string body{};
    // Sent besides Content-Length and Connection; Content-Type application/json by default.
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"}};
    // Waits this long before answering (the request is recorded first).
    std::chrono::milliseconds delay{0};
    // Runs after the request has been recorded and before the answer is sent.
    std::function<void()> before_answer{};
    // Closes the connection without any answer.
    bool drop = false;
    // Sends the head with a Content-Length longer than the body, then the body, then closes.
    bool cut_body = false;
};

class HttpsStandIn {
public:
    HttpsStandIn();
    ~HttpsStandIn();
    HttpsStandIn(const HttpsStandIn&) = delete;
    HttpsStandIn& operator=(const HttpsStandIn&) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:<port>" followed by `prefix` (e.g. "/v2").
    std::string base_address(std::string_view prefix = {}) const;
    // The PEM file of this stand-in's CA.
    const std::filesystem::path& ca_file() const;

    void answer(ScriptedAnswer answer);
    void set_handler(std::function<ScriptedAnswer(const RecordedRequest&)> handler);

    // Every request received so far, oldest first.
    std::vector<RecordedRequest> requests() const;
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The card-payment service's answers to the refund of a payment, as a handler: a POST to
// "<prefix>/payments/<id>/refunds" gets 201 and the refund (ids re_1, re_2, … in order), a
// DELETE of "<prefix>/payments/<id>/refunds/<refund id>" 204; anything else 404.
std::function<ScriptedAnswer(const RecordedRequest&)> card_refund_answers();

// The card-payment service making payments and refunds, with the service's replay of a create
// request under an Idempotency-Key it has seen; set `handler()` on a stand-in.
// - POST "<prefix>/payments": refused with 422 without a text "redirectUrl", as the service may;
//   else 201 and the payment made under the request's key before, or a new one (tr_1, tr_2, …,
//   status "open"), keeping the request's metadata and amount.
// - GET "<prefix>/payments[?from=<id>&limit=<n>]": the payments, newest first from `from`, at
//   most `limit` (50 when not given, 250 at most), each with its metadata and its "createdAt",
//   under "_embedded"."payments", and "_links"."next" naming the next page (null on the last),
//   as the service pages its list; GET / DELETE "<prefix>/payments/<id>": the payment; a DELETE
//   cancels it while it is "open" (200), else 422.
// - POST "<prefix>/payments/<id>/refunds": 201 and the refund under the key, or a new one
//   (re_1, re_2, …, status "pending"); GET of it (query allowed): that payment's refunds, newest
//   first, with their metadata; DELETE "…/refunds/<refund id>": 204 while "pending" or "queued".
// - anything else: 404.
// `faults({…})`: what the next create requests meet, one entry each: 0 the creation is made
// and its answer lost (the connection closed without any); 409 a repeat of a key already seen
// is answered "currently being processed" (a first request is made and its answer lost); 422
// the request is refused, nothing made, and the refusal's answer lost: the service keeps it
// under the key, and every repeat of the key gets that 422; 5xx that status, nothing made and
// nothing kept (a repeat is made anew); kSupplierDown the service's documented 503 ("The payment
// method supplier is currently unavailable"), nothing made or kept. A repeat of a key with the first request's body
// gets the first answer again, for an hour of the service's clock after the first was made ("createdAt"); after that
// the key is forgotten and a repeat makes anew. `drop_answers(n)` is n times 0. `made()` counts what was made, replays
// not included; `status_of` and `set_status` read and change one (the terminal paying). `made_at` dates one (its
// "createdAt", e.g. "2026-12-17T10:00:00+00:00"; made now by default); `others(n)` makes n paid payments of another
// till or an e-shop, without the register's metadata, dated now; `history(n, at)` n such payments older than all
// others, dated `at`, as an account's past; `outage(status)` answers every request with that status (0: the connection
// closed without an answer) until `outage(std::nullopt)`.
// - GET "<prefix>/methods": 200 and the one method "pointofsale".
// - GET "<prefix>/terminals/<id>": the account's terminal "term_7Mh2Lq" (404 for any other id,
//   and for a key of another account).
// Keys (the bearer token of a request): any key reaches this account, except one given to
// `refuse_key`, answered 401 Unauthorized whatever it asks (a key revoked at the service), and
// one given to `other_account`, which sees an account of its own: its lists are empty, and the
// payments of this one, their refunds included, answer 404.
// Every answer carries a Date header of the service's clock, which `clock_apart(s)` sets s
// seconds off the station's (negative: behind); "createdAt" of what is made from then on is of
// that clock too. `processing(true)`: what a create makes from then on is still being made, as
// a busy service works: its first request's answer is lost, a repeat of its key is answered 409
// ("currently being processed"), and neither the list nor a GET shows it, until
// `processing(false)` finishes it. `late_list(true)`: what is made from then on is made and
// answered as usual (a GET and a repeat of its key show it), but the list shows it only after
// `late_list(false)`. `foreign(payment_id, value)` makes a payment newer than all others that
// carries the register's metadata {"payment_id": payment_id} with another amount (value, e.g.
// "1.00"), as a second system using the same account might; returns its id.
class CardServiceAnswers {
public:
    static constexpr int kSupplierDown = 1503;
    CardServiceAnswers();
    std::function<ScriptedAnswer(const RecordedRequest&)> handler() const;
    void drop_answers(int n);
    void faults(const std::vector<int>& answers);
    int made() const;
    std::optional<std::string> status_of(const std::string& id) const;
    void set_status(const std::string& id, const std::string& status);
    void made_at(const std::string& id, const std::string& created_at);
    void others(int n);
    void history(int n, const std::string& created_at);
    void outage(std::optional<int> status);
    void refuse_key(const std::string& key);
    void other_account(const std::string& key);
    void clock_apart(std::int64_t seconds);
    void processing(bool on);
    void late_list(bool on);
    std::string foreign(const std::string& payment_id, const std::string& value);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// "https://127.0.0.1:<port>" and `prefix` for a port nothing listens on: a connection to it is
// refused, so no request ever reaches a service there.
std::string refused_address(std::string_view prefix = {});
// "https://127.0.0.1:<port>" and `prefix` for a port whose listener takes connections into its
// queue but never accepts one: the TCP handshake completes and the TLS hello is never answered,
// so nothing of a request can leave. Held for the life of the process.
std::string silent_address(std::string_view prefix = {});
// The same for a port whose queue is full: the TCP handshake itself is never answered (the
// SYN is dropped), as on a route that leads nowhere.
std::string dead_route_address(std::string_view prefix = {});

// Sets environment variables for its lifetime and puts back what was there (a value of none
// unsets the variable).
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace pos::test_support
