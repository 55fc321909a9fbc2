#pragma once
// Reading the card service's own lists (its payments, the refunds of one payment), which make
// nothing new, to learn what a request whose answer was lost made: paging, how far back a read
// reached in the service's clock, and which entries name a request.
//
// The service's list is newest first and names each entry's `createdAt` in the service's clock;
// an attempt's time in that clock was fixed when it was made (the clock distance its last answer
// before showed), so a list counts as reaching back past an attempt only by the service's own
// time, with a margin beyond that, however the station's clock was set meanwhile.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/time.hpp"
#include "mollie/service.hpp"
#include "net/http.hpp"
#include "wire/codec.hpp"

namespace pos::mollie {

// The pages of the payments list read per pass at most (250 payments each, newest first):
// enough for an account far busier than a shop's; beyond them the pass decides nothing.
inline constexpr int kListPages = 400;

// What one or more pages of a list show.
struct Listed {
    // The entries that carry the service's id and a metadata payment_id, by that payment_id,
    // newest first.
    std::map<std::string, std::vector<wire::Json>> by_attempt;
    // Read to its very end: whatever is not in it was not made.
    bool whole = false;
    // The oldest `createdAt` read (the service's clock); every entry had one when `dated`.
    std::optional<Time> reached;
    bool dated = true;

    // Whether an attempt made at `made_there` (seconds since 1970 in the service's clock) and
    // missing here was not made: the list was read to its end, or reached back past the attempt
    // less the margin. An attempt whose time there is unknown is shown absent only by the end.
    bool shows_absent(std::optional<std::int64_t> made_there) const;
};

// What a list says of one attempt: the entry that is its outcome (its own amount in CZK, and of
// several the oldest), and the entries that carry its metadata with another amount.
struct AttemptEntries {
    const wire::Json* own = nullptr;
    std::vector<const wire::Json*> foreign;
};
AttemptEntries entries_of(const Listed& listed, const std::string& attempt_id, std::int64_t amount);

// What one page of a list (`_embedded`.`name`: "payments", "refunds") shows.
Listed listed_page(const wire::Json& page, std::string_view name);

// A GET of the service read as JSON; none when it could not be asked or did not answer 2xx
// with JSON (logged: the attempt is asked about again by a later pass).
std::optional<wire::Json> read_json(net::Client& client, const ClearToken& token, const std::string& path);

// The service's payments, newest first, read on until every attempt asked about (`wanted`: its id
// and amount) has an entry of its own amount, or the list reaches back past `oldest()` (the
// oldest attempt's creation in the service's clock, asked after each page, so that the first
// answer can date what was made while that clock was unknown; none: to the end), or ends. An
// entry of another amount under an attempt's metadata does not stop the read. None when a page
// could not be read (nothing is decided).
using Reach = std::function<std::optional<std::int64_t>()>;
std::optional<Listed> list_payments(net::Client& client, const ClearToken& token,
                                    const std::map<std::string, std::int64_t>& wanted, const Reach& oldest);

// The refunds of the service's payment `original`, paged the same way.
std::optional<Listed> list_refunds(net::Client& client, const ClearToken& token, const std::string& original,
                                   const std::map<std::string, std::int64_t>& wanted, const Reach& oldest);

// A text member of `object`, or "" when it is missing or of another type.
std::string text_of(const wire::Json& object, std::string_view key);

}  // namespace pos::mollie
