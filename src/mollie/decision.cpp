/*
 * Reduces one card request's facts to a single outcome by early returns: a find first, then the
 * repeat's answer, then age and list.
 */
#include "mollie/decision.hpp"

#include <chrono>

#include "mollie/attempts.hpp"

namespace pos::mollie {

Decision decide_attempt(const AttemptFacts& f) {
    const bool found = f.list == ListSays::Entry || f.repeat == RepeatSays::Made;
    if (found) {
        if (!f.money_moves) return {f.late ? Outcome::Wait : Outcome::CloseNothingMoved};
        if (f.late) return {f.cart_takes_late ? Outcome::Record : Outcome::Unrecorded};
        return {f.cart_open ? Outcome::Record : Outcome::Unrecorded};
    }
    switch (f.repeat) {
        case RepeatSays::Held: return {Outcome::NoteHeld};
        case RepeatSays::Refused: return {Outcome::CloseNotMade, "refused"};
        case RepeatSays::NoAnswer: return {Outcome::Wait};
        // Made has already returned above as found, so only NotAsked gets past this switch.
        case RepeatSays::NotAsked:
        case RepeatSays::Made: break;
    }
    if (f.late) return {Outcome::Wait};
    const auto trusted = std::chrono::seconds(kKeyTrusted).count();
    // At 10 minutes this repeats even when the list says Absent; an age equal to the trusted time
    // can only close, and an unknown age waits.
    if (f.request_kept && f.age && *f.age < trusted && f.cart_waits_at_register) return {Outcome::AskAgain};
    if (f.list == ListSays::Absent && f.age && *f.age >= trusted && f.settled)
        return {Outcome::CloseNotMade, f.foreign ? "other amount listed" : "not listed"};
    return {Outcome::Wait};
}

}  // namespace pos::mollie
