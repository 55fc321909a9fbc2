#pragma once
// Requests to the card-payment service (the Mollie API, version 2): its address, the bearer
// token, the bound on each request, and the two texts every command reads the token by.
//
// The service's own JSON is read with the wire layer's strict parse, which also refuses an
// object with a key given twice at any depth.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/http.hpp"

namespace pos::mollie {

inline constexpr std::string_view kApiBase = "https://api.mollie.com/v2";
// The service requires an address to send the customer to after paying; at a counter nobody is
// sent anywhere, so one fixed page of the register's own stands for it (the README names it).
inline constexpr std::string_view kRedirectUrl = "https://talmeno.cz/pokladna/platba";
// A poll that hung would hold every later pass, and a creation the operator's register.
inline constexpr std::chrono::seconds kRequestBound{30};
// A connection that has not come up by then (a dead route, a hello never answered) is given up:
// nothing of the request has left, and the cashier hears so without waiting out the whole bound.
inline constexpr std::chrono::seconds kConnectBound{10};

inline constexpr std::string_view kLogDb = "talmeno_pos_lib::mollie::db";
inline constexpr std::string_view kLogPolling = "talmeno_pos_lib::mollie::polling";

// The settings row's two columns: the token still enciphered.
struct StoredMollieSettings {
    std::optional<std::string> api_token;
    std::optional<std::string> terminal_id;
};

// The clear token for as long as a call needs it; its bytes are wiped when it goes.
class ClearToken {
public:
    explicit ClearToken(std::string text) : text_(std::move(text)) {}
    ~ClearToken();
    ClearToken(const ClearToken&) = delete;
    ClearToken& operator=(const ClearToken&) = delete;
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// The clear token of the stored settings: Validation "Mollie API token není nastaven." when
// there is none, Internal "Chyba dešifrování tokenu: …" when it cannot be deciphered.
ClearToken clear_token(const StoredMollieSettings& settings);

// A client for the service: POS_TEST_MOLLIE_URL may replace the address in test builds.
// Throws AppError Internal (kRequestFailed) when none can be made.
net::Client make_client();

// One request with the header Authorization "Bearer <token>" and, with a body,
// Content-Type application/json. Throws net::Failure. What it meets is noted for the texts that
// say why card money waits (models/card_service_reach.hpp): no connection, or a read without an
// answer or answered 429 or 5xx, the service unreachable; 401 the key refused; any other answer
// the service reachable.
net::Response send(net::Client& client, net::Method method, std::string path, std::string_view token,
                   std::optional<std::string> body = std::nullopt,
                   std::optional<std::string> idempotency_key = std::nullopt);

// A create request (of a payment, of a refund) sent with an Idempotency-Key. An answer that
// is lost (nothing came back, or its body broke off) is asked for again with the same key, so
// the service hands back what it made the first time instead of making a second one; it gives
// up once the attempts or the request bound are spent. Throws net::Failure: kBuilderError when
// nothing could be sent, one whose nothing_sent() holds when the first request could not
// connect (no repeat), else the last attempt's failure; an answer whose body broke off on
// every attempt is returned as it came.
// `held` (when given) is set once any answer was 409: the service has the request and is still
// making what it asked for. `earlier_unanswered` (when given) is set when the answer returned is
// a repeat's, after an earlier request of these reached the service and its answer was lost.
net::Response send_create(net::Client& client, std::string path, std::string_view token, std::string body,
                          const std::string& idempotency_key, bool* held = nullptr, bool* earlier_unanswered = nullptr);
inline constexpr int kCreateAttempts = 4;
// The pause before the first repeat; each later one waits twice the one before.
inline constexpr std::chrono::milliseconds kCreatePause{250};
// An answer that does not say what the service did with a create request: its body broke
// off, the service was still working on the first request under the key (409), or it was
// overloaded or failing (429, 5xx other than its documented 503). A repeat under the same key
// is safe.
bool answer_lost(const net::Response& answer);
// The service's documented answer that a create could not be made because the payment method's
// supplier is down: 503 with its own error body ("… supplier is currently unavailable").
// Nothing was made.
bool supplier_unavailable(const net::Response& answer);
// A create answered by a refusal that made nothing: any 4xx but 409 and 429 (401, 403 and 404
// included), or the supplier's documented 503. Only what the service itself answered counts: an
// answer whose body broke off says nothing.
bool create_refused(const net::Response& answer);

// How far the service's clock is ahead of the station's (negative: behind), read from the
// answer's Date header against the station's clock now; none without a readable Date.
std::optional<std::chrono::seconds> clock_offset(const net::Response& answer);
// An HTTP date as seconds since 1970, in any of the three forms a recipient must accept:
// IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete "Sunday, 06-Nov-94 08:49:37 GMT"
// and asctime's "Sun Nov  6 08:49:37 1994"; none when it is none of them.
std::optional<std::int64_t> http_date_seconds(std::string_view text);

// Two clock distances further apart than this, or a station clock that moved this much against
// the time that passed, say the distance cannot be trusted; a list must also reach this much
// further back than an attempt's creation in the service's clock before its absence counts (the
// Date header has whole seconds, and the service may date an entry by when it began on it).
inline constexpr std::chrono::minutes kClockMargin{10};
// The service's clock less the station's as its answers have shown it, every answer through
// `send` noting its Date: none before any answer showed one, when the last two answers disagreed
// by more than kClockMargin, or when the station's clock has moved by more than that against
// the time that passed since (set by hand or by NTP).
std::optional<std::chrono::seconds> service_clock_offset();
// Forgets what the answers showed (a test starting with a service of its own).
void forget_service_clock();

// "/payments/" and the service's payment id as one path segment.
std::string payment_path(std::string_view external_id);

// Whether a payment id from the service has the service's form: ASCII letters, digits, "_".
bool is_service_payment_id(std::string_view id);

// A text built from the service's answer, with the clear token hidden should it be echoed.
std::string from_answer(std::string text, std::string_view token);

// The client's short description of a failure, in Czech.
std::string czech_failure(std::string_view description);
// The service refused the API key (401 or 403): the shop's to mend in the settings.
std::string key_refused_text(int status);
// A list read answered outside 2xx, one wording per kind: the key refused, too many requests
// (429), the service's own failure (5xx), any other refusal.
std::string list_refused_text(int status);
// "Spojení s platební službou Mollie selhalo: " and the Czech description.
inline constexpr std::string_view kRequestFailed = "Spojení s platební službou Mollie selhalo: ";
inline constexpr std::string_view kUnreadableAnswer = "Odpovědi platební služby Mollie nelze rozumět: ";
[[noreturn]] void fail_request(const net::Failure& failure);

}  // namespace pos::mollie
