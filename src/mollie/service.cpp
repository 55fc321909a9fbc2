#include "mollie/service.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include "base/app_error.hpp"
#include "crypto/secret.hpp"
#include "models/card_service_reach.hpp"
#include "settings/commands.hpp"
#include "wire/codec.hpp"

namespace pos::mollie {

namespace {
void note_service_clock(const net::Response& answer);
}  // namespace

ClearToken::~ClearToken() { OPENSSL_cleanse(text_.data(), text_.size()); }

ClearToken clear_token(const StoredMollieSettings& settings) {
    if (!settings.api_token) throw AppError::validation("Mollie API token není nastaven.");
    try {
        return ClearToken(crypto::decrypt_secret(*settings.api_token));
    } catch (const AppError& e) {
        card_service_key_unreadable();
        throw AppError::internal(settings::unreadable_token_text("Platební terminál", e.message()));
    }
}

net::Client make_client() {
    try {
        return net::Client({std::string(kApiBase), "POS_TEST_MOLLIE_URL", kRequestBound, kConnectBound});
    } catch (const net::Failure& f) {
        fail_request(f);
    }
}

net::Response send(net::Client& client, net::Method method, std::string path, std::string_view token,
                   std::optional<std::string> body, std::optional<std::string> idempotency_key) {
    net::Request request{method, std::move(path), {{"Authorization", "Bearer " + std::string(token)}}, std::move(body)};
    if (request.body) request.headers.push_back({"Content-Type", "application/json"});
    if (idempotency_key) request.headers.push_back({"Idempotency-Key", std::move(*idempotency_key)});
    net::Response answer;
    try {
        answer = client.send(request);
    } catch (const net::Failure& f) {
        // A request that could not be formed says nothing of the service, nor does a create whose
        // answer alone was lost (it left, and the service may have taken it); a read that got no
        // answer, or any request that never got through, does.
        if (f.description() != net::kBuilderError && (method != net::Method::Post || f.nothing_sent()))
            card_service_unreachable();
        throw;
    }
    note_service_clock(answer);
    // A create answered 429 or 5xx is repeated by its command; only a read judges the service.
    if (answer.status == 401 || answer.status == 403) card_service_refused_key();
    else if (answer.status == 429 || answer.status >= 500) {
        if (method == net::Method::Get) card_service_answered_status(answer.status);
    } else card_service_answered();
    return answer;
}

namespace {

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::string_view kLongDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// `width` digits at `at` (a leading blank allowed when `blank`), or none.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width, bool blank = false) {
    if (at + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (blank && i == at && text[i] == ' ') continue;
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<int> month_of(std::string_view name) {
    for (int m = 0; m < 12; ++m)
        if (kMonths[m] == name) return m + 1;
    return std::nullopt;
}

template <std::size_t N>
bool one_of(std::string_view text, const std::string_view (&names)[N]) {
    for (const auto& name : names)
        if (name == text) return true;
    return false;
}

// "hh:mm:ss" at `at`.
std::optional<std::int64_t> clock_seconds(std::string_view text, std::size_t at) {
    const auto hour = digits(text, at, 2), minute = digits(text, at + 3, 2), second = digits(text, at + 6, 2);
    if (!hour || !minute || !second || text[at + 2] != ':' || text[at + 5] != ':') return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    return *hour * 3600 + *minute * 60 + *second;
}

std::optional<std::int64_t> date_seconds(int year, int month, int day, std::optional<std::int64_t> time) {
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok() || !time) return std::nullopt;
    return std::chrono::sys_days(date).time_since_epoch().count() * 86400 + *time;
}

}  // namespace

std::optional<std::int64_t> http_date_seconds(std::string_view text) {
    // IMF-fixdate, the form a server sends: "Sun, 06 Nov 1994 08:49:37 GMT".
    if (text.size() == 29 && text[3] == ',' && text[4] == ' ' && text.substr(25) == " GMT" &&
        one_of(text.substr(0, 3), kDays) && text[7] == ' ' && text[11] == ' ' && text[16] == ' ') {
        const auto day = digits(text, 5, 2), year = digits(text, 12, 4);
        const auto month = month_of(text.substr(8, 3));
        if (!day || !year || !month) return std::nullopt;
        return date_seconds(*year, *month, *day, clock_seconds(text, 17));
    }
    // asctime: "Sun Nov  6 08:49:37 1994".
    if (text.size() == 24 && text[3] == ' ' && one_of(text.substr(0, 3), kDays) && text[7] == ' ' && text[10] == ' ' &&
        text[19] == ' ') {
        const auto day = digits(text, 8, 2, true), year = digits(text, 20, 4);
        const auto month = month_of(text.substr(4, 3));
        if (!day || !year || !month) return std::nullopt;
        return date_seconds(*year, *month, *day, clock_seconds(text, 11));
    }
    // The obsolete RFC 850 form: "Sunday, 06-Nov-94 08:49:37 GMT".
    const auto comma = text.find(", ");
    if (comma == std::string_view::npos || !one_of(text.substr(0, comma), kLongDays)) return std::nullopt;
    const std::string_view rest = text.substr(comma + 2);
    if (rest.size() != 22 || rest[2] != '-' || rest[6] != '-' || rest[9] != ' ' || rest.substr(18) != " GMT")
        return std::nullopt;
    const auto day = digits(rest, 0, 2), two = digits(rest, 7, 2);
    const auto month = month_of(rest.substr(3, 3));
    if (!day || !two || !month) return std::nullopt;
    // A two-digit year more than 50 years ahead is the latest past year with those digits.
    const int this_year = static_cast<int>(
        std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())).year());
    int year = this_year / 100 * 100 + *two;
    if (year > this_year + 50) year -= 100;
    return date_seconds(year, *month, *day, clock_seconds(rest, 10));
}

std::optional<std::chrono::seconds> clock_offset(const net::Response& answer) {
    if (!answer.date) return std::nullopt;
    const auto service = http_date_seconds(*answer.date);
    if (!service) return std::nullopt;
    return std::chrono::seconds(
        *service -
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

namespace {

// What the service's answers showed of its clock: the last distance, whether it agreed with the
// one before, and the station's two clocks when it was read.
struct ServiceClock {
    std::mutex mutex;
    std::optional<std::chrono::seconds> offset;
    bool steady = false;
    std::chrono::system_clock::time_point wall{};
    std::chrono::steady_clock::time_point ticks{};
};

ServiceClock& service_clock() {
    static ServiceClock clock;
    return clock;
}

void note_service_clock(const net::Response& answer) {
    const auto offset = clock_offset(answer);
    if (!offset) return;
    auto& clock = service_clock();
    std::lock_guard lock(clock.mutex);
    clock.steady = !clock.offset || std::chrono::abs(*offset - *clock.offset) <= kClockMargin;
    clock.offset = offset;
    clock.wall = std::chrono::system_clock::now();
    clock.ticks = std::chrono::steady_clock::now();
}

}  // namespace

std::optional<std::chrono::seconds> service_clock_offset() {
    auto& clock = service_clock();
    std::lock_guard lock(clock.mutex);
    if (!clock.offset || !clock.steady) return std::nullopt;
    // The station's clock set since the answer: the distance read then no longer holds.
    const auto wall = std::chrono::system_clock::now() - clock.wall;
    const auto ticks = std::chrono::steady_clock::now() - clock.ticks;
    if (std::chrono::abs(std::chrono::duration_cast<std::chrono::seconds>(wall - ticks)) > kClockMargin)
        return std::nullopt;
    return clock.offset;
}

void forget_service_clock() {
    auto& clock = service_clock();
    std::lock_guard lock(clock.mutex);
    clock.offset.reset();
    clock.steady = false;
}

bool supplier_unavailable(const net::Response& answer) {
    if (answer.status != 503 || answer.body_failure) return false;
    wire::Json body;
    try {
        body = wire::parse(answer.body);
    } catch (const wire::ReadError&) {
        return false;
    }
    if (!body.is_object()) return false;
    const auto detail = body.find("detail");
    if (detail == body.end() || !detail->is_string()) return false;
    std::string text = detail->get<std::string>();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("supplier is currently unavailable") != std::string::npos;
}

bool create_refused(const net::Response& answer) {
    if (answer.body_failure) return false;
    if (answer.status >= 400 && answer.status <= 499) return answer.status != 409 && answer.status != 429;
    return supplier_unavailable(answer);
}

bool answer_lost(const net::Response& answer) {
    if (supplier_unavailable(answer)) return false;
    return answer.body_failure || answer.status == 409 || answer.status == 429 || answer.status >= 500;
}

net::Response send_create(net::Client& client, std::string path, std::string_view token, std::string body,
                          const std::string& idempotency_key, bool* held, bool* earlier_unanswered) {
    const auto started = std::chrono::steady_clock::now();
    bool reached = false;  // some request of these may have reached the service
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt >= kCreateAttempts || std::chrono::steady_clock::now() - started >= kRequestBound;
        try {
            const bool unanswered_before = reached;
            net::Response answer = send(client, net::Method::Post, path, token, body, idempotency_key);
            reached = true;
            if (held && answer.status == 409) *held = true;
            if (earlier_unanswered) *earlier_unanswered = unanswered_before;
            if (!answer_lost(answer) || last) return answer;
        } catch (const net::Failure& f) {
            // A request that could not even be formed never left: asking again changes nothing.
            // Nor does one that could not connect while no earlier one got through: the cashier
            // hears at once that nothing was made.
            if (f.description() == net::kBuilderError || (f.nothing_sent() && !reached)) throw;
            reached = reached || !f.nothing_sent();
            // The last failure stands for them all: one of the earlier requests may have been made.
            if (last) throw net::Failure(f.description(), !reached);
        }
        // Growing pauses: a service still working on the first request (409) or under load
        // (429, 5xx) needs longer each time; a broken connection seldom works again at once.
        std::this_thread::sleep_for(kCreatePause * (1 << (attempt - 1)));
    }
}

std::string payment_path(std::string_view external_id) { return "/payments/" + net::path_segment(external_id, "-_"); }

bool is_service_payment_id(std::string_view id) {
    if (id.empty()) return false;
    for (unsigned char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::string from_answer(std::string text, std::string_view token) { return net::conceal(std::move(text), token); }

std::string czech_failure(std::string_view description) {
    // The client's own short words are English: the operator reads only the Czech one.
    if (description == net::kBuilderError)
        return "požadavek nelze sestavit (například API klíč obsahuje nepovolené znaky)";
    if (description == net::kRedirectError) return "služba požadavek přesměrovala";
    if (description == net::kBodyError) return "odpověď nedošla celá";
    if (description == net::kDecodeError) return "odpověď nelze přečíst";
    return "služba je nedostupná nebo neodpověděla";
}

std::string key_refused_text(int status) {
    return "Platební služba odmítla API klíč (" + net::status_code_text(status) +
           "). Zadejte platný API klíč znovu v Nastavení – Platební terminál.";
}

std::string list_refused_text(int status) {
    if (status == 401 || status == 403) return key_refused_text(status);
    if (status == 429)
        return "Platební služba Mollie teď odmítá další požadavky, protože jich dostala příliš mnoho (" +
               net::status_code_text(status) + "). Počkejte chvíli, pak to zkuste znovu.";
    if (status >= 500)
        return "Platební služba Mollie hlásí chybu na své straně (" + net::status_code_text(status) +
               "). Zkuste to za chvíli znovu.";
    return "Platební služba Mollie odmítla požadavek (" + net::status_code_text(status) + ").";
}

void fail_request(const net::Failure& failure) {
    throw AppError::internal(std::string(kRequestFailed) + czech_failure(failure.description()) + ".");
}

}  // namespace pos::mollie
