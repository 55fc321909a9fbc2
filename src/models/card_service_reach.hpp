#pragma once
// Whether the card service could be read the last time the register asked it, and since when
// it could not: an attempt whose answer was lost stays open until the service can be read, so
// the texts that refuse an action because of it say why the wait goes on.
#include <cstdint>
#include <optional>
#include <string>

namespace pos {

enum class CardServiceTrouble { Unreachable, TooManyRequests, ServiceError, KeyRefused, KeyUnreadable };

// What the last request to the card service met. A refused key or an outage keeps the time it
// began; an answer read clears both.
void card_service_answered();
void card_service_unreachable();
// It answered, but with its limit of requests (429) or its own failure (5xx): a wait mends the
// one, the service the other; neither is the shop's network.
void card_service_limited();
void card_service_failing();
void card_service_refused_key();
// Which of the above an answer's status shows, if any: 401 and 403 refuse the key, 429 is the
// limit, 5xx the service's failure; none for any other status.
void card_service_answered_status(int status);
// The stored key cannot be deciphered under this installation's key: nothing reaches the service.
void card_service_key_unreadable();

// The Czech clause that tells the counter what holds the card attempts, or none while the
// service answers: "platební služba je nedostupná od 14:05" or the refused key's words.
std::optional<std::string> card_service_trouble_text();

// "nejpozději v 14:35" (or "nejpozději 16.12. v 0:22" on another day), the station's local
// time of `until` as stored, the hour without a leading zero as the screen's clock shows it:
// when a request the service holds (409) is decided at the latest. None when it cannot be read
// or has passed. `now` (seconds since 1970) is the moment it is said at.
std::optional<std::string> held_until_clause(const std::optional<std::string>& until);
std::optional<std::string> held_until_clause(const std::optional<std::string>& until, std::int64_t now);

}  // namespace pos
