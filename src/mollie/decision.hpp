#pragma once
// What the evidence of one card request means, as one pure function of the facts: the answer
// to its repeat, its entry in the service's list, its age in the service's clock and where its
// cart stands. The polling pass gathers the facts and applies what comes back (the attempt's
// state, the cart, the audit trail, the list of unrecorded card money); nothing else decides.
//
// The rules, in the order they hold:
// - An entry of the request (the list's, or the one a repeat's answer names) decides at once,
//   whatever else is known. Money that no longer moves (failed, canceled, expired) closes a
//   request still open; one found late is left alone. Money that moves goes to the request's
//   cart while that is there; one found late only while its cart takes it (open, unchanged since
//   the request was closed, owing at least the amount); otherwise the unrecorded way.
// - A repeat answered 409 notes the hold; one refused (any 4xx but 409 and 429 that is the
//   service's own, or its 503 "supplier unavailable") closes it as not made; no answer decides
//   nothing.
// - A repeat is itself a create: it goes out only for a request still open whose body is kept,
//   whose age in the service's clock is known and within the key's trusted time, and whose cart is
//   the active cart of the register's logged-in user who made it. Otherwise the list decides.
// - Absence closes a request only once its key's time is over, the list reached back past it and
//   nothing of it can still be on its way.
#include <cstdint>
#include <optional>
#include <string_view>

namespace pos::mollie {

// What a read of the service's list says of the request.
enum class ListSays {
    NotRead,  // no readable list this pass
    Silent,   // read, but not far enough back to say it is missing
    Absent,   // read past it, and it is not there
    Entry,    // it holds the request's own entry (its metadata and its amount)
};

// What the answer to a repeat of the request under its key says.
enum class RepeatSays {
    NotAsked,
    NoAnswer,  // lost, cut, overloaded or failing, or an answer about the key rather than the request
    Held,      // 409: the service still works on the first request
    Refused,   // the service refused it (what it keeps under the key): nothing made
    Made,      // the service names what it made
};

struct AttemptFacts {
    bool late = false;          // closed as not made earlier and looked for again
    bool request_kept = false;  // its path and body are kept, so it can be asked again
    // Seconds since it was made, in the service's clock as measured now; none with no trusted age.
    std::optional<std::int64_t> age;
    bool settled = false;  // no request of it can still be on its way to the service
    ListSays list = ListSays::NotRead;
    bool foreign = false;  // entries under its metadata with another amount (not its own)
    RepeatSays repeat = RepeatSays::NotAsked;
    bool money_moves = false;  // of the entry found (the list's or the repeat's): still open, paid or sent
    bool cart_open = false;    // its cart is there (neither checked out nor discarded)
    // Its cart is the active cart of the user who made it, and that user is the one logged in.
    bool cart_waits_at_register = false;
    // For a late find: its cart is open, unchanged since the request was closed, and still owes
    // at least the request's amount.
    bool cart_takes_late = false;
};

enum class Outcome {
    Wait,               // nothing is decided this pass
    AskAgain,           // repeat the request under its key, then decide on the answer
    NoteHeld,           // the service holds it: keep its hour
    CloseNotMade,       // nothing was made: the cart is free
    CloseNothingMoved,  // made, but it failed or was withdrawn at the service
    Record,             // into its cart
    Unrecorded,         // no cart takes it: reported, withdrawn where the service allows, listed
};

struct Decision {
    Outcome outcome = Outcome::Wait;
    std::string_view reason{};  // with CloseNotMade: what showed it
    friend bool operator==(const Decision&, const Decision&) = default;
};

Decision decide_attempt(const AttemptFacts& facts);

}  // namespace pos::mollie
