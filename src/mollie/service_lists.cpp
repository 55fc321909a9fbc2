#include "mollie/service_lists.hpp"

#include <algorithm>

#include "base/logging.hpp"
#include "mollie/db.hpp"

namespace pos::mollie {

namespace {

// The entries of `_embedded`.`name` that carry a text id, by their metadata's payment_id, in the
// list's order (newest first), and how far back they reach.
void collect(const wire::Json& page, std::string_view name, Listed& listed) {
    if (!page.is_object()) return;
    auto embedded = page.find("_embedded");
    if (embedded == page.end() || !embedded->is_object()) return;
    auto list = embedded->find(name);
    if (list == embedded->end() || !list->is_array()) return;
    for (const auto& entry : *list) {
        // The list is newest first: the last entry read is the oldest, and one without a
        // readable time leaves the reach unknown.
        if (auto created = parse_time(text_of(entry, "createdAt"))) {
            if (!listed.reached || *created < *listed.reached) listed.reached = created->utc();
        } else {
            listed.dated = false;
        }
        if (!entry.is_object() || !is_service_payment_id(text_of(entry, "id"))) continue;
        auto metadata = entry.find("metadata");
        if (metadata == entry.end()) continue;
        const std::string attempt = text_of(*metadata, "payment_id");
        if (!attempt.empty()) listed.by_attempt[attempt].push_back(entry);
    }
}

// Whether the page names a next one: only a list without one has been read to its end (a link
// the register cannot follow leaves the rest unread, not absent).
bool names_next(const wire::Json& page) {
    if (!page.is_object()) return false;
    auto links = page.find("_links");
    if (links == page.end() || !links->is_object()) return false;
    auto next = links->find("next");
    return next != links->end() && next->is_object();
}

// The `from` of the list's next page, from its link: the link names the service's own address,
// which a station set to another one must not follow.
std::optional<std::string> next_from(const wire::Json& page) {
    if (!names_next(page)) return std::nullopt;
    const std::string href = text_of(page["_links"]["next"], "href");
    const auto at = href.find("from=");
    if (at == std::string::npos) return std::nullopt;
    const auto end = href.find('&', at);
    std::string from = href.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
    if (!is_service_payment_id(from)) return std::nullopt;
    return from;
}

bool own_amount(const wire::Json& entry, std::int64_t amount) {
    const auto found = entry.find("amount");
    return found != entry.end() && text_of(*found, "currency") == "CZK" &&
           text_of(*found, "value") == amount_value(amount);
}

}  // namespace

Listed listed_page(const wire::Json& page, std::string_view name) {
    Listed listed;
    collect(page, name, listed);
    listed.whole = !names_next(page);
    return listed;
}

std::string text_of(const wire::Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Listed::shows_absent(std::optional<std::int64_t> made_there) const {
    if (whole) return true;
    if (!dated || !reached || !made_there) return false;
    return reached->unix_seconds() < *made_there - std::chrono::seconds(kClockMargin).count();
}

AttemptEntries entries_of(const Listed& listed, const std::string& attempt_id, std::int64_t amount) {
    AttemptEntries out;
    auto it = listed.by_attempt.find(attempt_id);
    if (it == listed.by_attempt.end()) return out;
    for (const auto& entry : it->second) {
        if (!own_amount(entry, amount)) {
            out.foreign.push_back(&entry);
            continue;
        }
        // Later in the list is older: it replaces the one chosen unless its time says otherwise.
        const std::string at = text_of(entry, "createdAt");
        if (!out.own || at.empty() || text_of(*out.own, "createdAt").empty() || at <= text_of(*out.own, "createdAt"))
            out.own = &entry;
    }
    return out;
}

std::optional<wire::Json> read_json(net::Client& client, const ClearToken& token, const std::string& path) {
    try {
        net::Response answer = send(client, net::Method::Get, path, token.text());
        if (answer.status < 200 || answer.status > 299 || answer.body_failure) {
            logging::warn(kLogPolling, "Dotaz na " + path + " u Mollie selhal: " + net::status_text(answer.status));
            return std::nullopt;
        }
        return wire::parse(answer.body);
    } catch (const net::Failure& f) {
        logging::warn(kLogPolling, "Dotaz na " + path + " u Mollie selhal: " + std::string(f.description()));
    } catch (const wire::ReadError&) {
        logging::warn(kLogPolling, "Odpověď Mollie na " + path + " nelze přečíst.");
    }
    return std::nullopt;
}

namespace {

// The list at `base` ("/payments", "…/refunds") under `name`, paged as list_payments says.
std::optional<Listed> list_to_reach(net::Client& client, const ClearToken& token, const std::string& base,
                                    std::string_view name, const std::map<std::string, std::int64_t>& wanted,
                                    const Reach& oldest) {
    Listed listed;
    std::string path = base + "?limit=250";
    for (int page_no = 0; page_no < kListPages; ++page_no) {
        auto page = read_json(client, token, path);
        if (!page) return std::nullopt;
        collect(*page, name, listed);
        // Every request the register made carries metadata: the list is read on until each
        // attempt asked about has an entry of its own amount, not until as many others are.
        if (std::all_of(wanted.begin(), wanted.end(),
                        [&](const auto& w) { return entries_of(listed, w.first, w.second).own != nullptr; }))
            break;
        if (!names_next(*page)) {
            listed.whole = true;
            break;
        }
        auto from = next_from(*page);
        if (!from || listed.shows_absent(oldest())) break;
        path = base + "?limit=250&from=" + *from;
    }
    return listed;
}

}  // namespace

std::optional<Listed> list_payments(net::Client& client, const ClearToken& token,
                                    const std::map<std::string, std::int64_t>& wanted, const Reach& oldest) {
    return list_to_reach(client, token, "/payments", "payments", wanted, oldest);
}

std::optional<Listed> list_refunds(net::Client& client, const ClearToken& token, const std::string& original,
                                   const std::map<std::string, std::int64_t>& wanted, const Reach& oldest) {
    return list_to_reach(client, token, payment_path(original) + "/refunds", "refunds", wanted, oldest);
}

}  // namespace pos::mollie
